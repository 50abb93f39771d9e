// The caller's answer to the upload-area prompt (at most 5 characters, any bytes) converted to
// an area number, against a model of the board's conversion: trailing blanks dropped, leading
// blanks skipped, an optional sign, decimal digits or "$" and hexadecimal digits, nothing else.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "setup/upload_setup.h"

namespace tx::fuzz {

namespace {

int DigitValue(char c, int base) {
  int value = c >= '0' && c <= '9' ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : 99;
  return value < base ? value : -1;
}

bool ModelConvert(std::string_view answer, int32_t& number) {
  while (!answer.empty() && answer.back() == ' ') answer.remove_suffix(1);
  while (!answer.empty() && answer.front() == ' ') answer.remove_prefix(1);
  bool negative = false;
  if (!answer.empty() && (answer[0] == '+' || answer[0] == '-')) {
    negative = answer[0] == '-';
    answer.remove_prefix(1);
  }
  int base = 10;
  if (!answer.empty() && answer[0] == '$') {
    base = 16;
    answer.remove_prefix(1);
  }
  if (answer.empty()) return false;
  int32_t value = 0;
  for (char c : answer) {
    int digit = DigitValue(c, base);
    if (digit < 0) return false;
    value = value * base + digit;
  }
  number = negative ? -value : value;
  return true;
}

}  // namespace

void FuzzAreaAnswer(const uint8_t* data, size_t size) {
  std::string_view answer(reinterpret_cast<const char*>(data),
                          std::min(size, setup::kAreaAnswerLength));
  int32_t expected = -77777, got = -77777;
  bool converts = ModelConvert(answer, expected);
  Require(setup::ConvertAreaAnswer(answer, got) == converts, "an answer converts against the rules");
  Require(got == expected, "an answer converts to another number");
}

}  // namespace tx::fuzz
