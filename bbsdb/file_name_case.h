// Upper-casing of the board's file names (code page 437).
//
// "a".."z" become "A".."Z"; 0x81..0xA7 follow the board's table (accented small letters become
// their capital, or the plain capital when code page 437 has no accented one); every other byte
// stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace tx::bbsdb {

char UpperCaseFileChar(char c);
std::string UpperCaseFileName(std::string_view name);

}  // namespace tx::bbsdb
