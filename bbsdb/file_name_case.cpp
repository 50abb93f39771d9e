/*
 * Replaces name bytes one for one, so a name keeps its length, and converting it again changes
 * nothing.
 */
#include "bbsdb/file_name_case.h"

#include <array>
#include <cstdint>

namespace tx::bbsdb {

namespace {

// Capitals of the codes 0x81..0xA7; 0 where the code stays unchanged.
constexpr std::array<uint8_t, 0xA7 - 0x81 + 1> kAccentedCapitals = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45,  // 0x81..0x88
    0x45, 0x45, 0x49, 0x49, 0x49, 0,    0,    0,     // 0x89..0x90
    0x92, 0,    0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59,  // 0x91..0x98
    0,    0,    0,    0,    0,    0,    0,    0x41,  // 0x99..0xA0
    0x49, 0x4F, 0x55, 0xA5, 0,    0x41, 0x4F,        // 0xA1..0xA7
};

}  // namespace

char UpperCaseFileChar(char c) {
  // Where char is signed, 0x81 would compare as -127 and miss the table range without this cast.
  const uint8_t code = static_cast<uint8_t>(c);
  if (code >= 'a' && code <= 'z') return static_cast<char>(code - 0x20);
  if (code >= 0x81 && code <= 0xA7) {
    // 0x84 reads entry 3 and becomes 0x8E, whose own entry 13 is 0, so 0x8E stays.
    const uint8_t capital = kAccentedCapitals[code - 0x81];
    if (capital != 0) return static_cast<char>(capital);
  }
  return c;
}

std::string UpperCaseFileName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperCaseFileChar(c);
  return upper;
}

}  // namespace tx::bbsdb
