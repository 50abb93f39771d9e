// Short texts for the engine's error numbers, so that a sysop's tool says what went wrong
// instead of a bare number: "9903 database not found".
//
// One table, in ascending order, with a text for every number the engine sets (error_numbers.h,
// journal.h, multi_user.h, network.cpp, variable_records.h). The tools print it and the tests
// read their expectations from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tx::engine {

struct ErrorText {
  int16_t code;
  std::string_view text;
};

std::span<const ErrorText> ErrorTexts();
// The number followed by one blank and its text; "unknown error" for a number without one.
std::string DescribeError(int code);

}  // namespace tx::engine
