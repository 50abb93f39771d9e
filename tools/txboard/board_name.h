// The names the board can hold for a file: DOS 8.3 names of at most 12 characters.
//
// A name is one to eight characters, then optionally a dot and one to three characters; the
// characters are ASCII letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~. A byte above 127 is
// refused: a host name holds such bytes in its own encoding, not in the board's code page.
#pragma once

#include <string_view>

namespace tx::txboard {

enum class NameProblem { None, TooLong, NotDosName };

// What keeps the board from holding `name`: None, TooLong (more than 12 characters) or
// NotDosName.
NameProblem BoardNameProblem(std::string_view name);

}  // namespace tx::txboard
