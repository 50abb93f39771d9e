// The number conversion of the caller's upload-area answer.
#include <gtest/gtest.h>

#include <cstdint>

#include "setup/upload_setup.h"

namespace tx::setup {
namespace {

// Feeds a table of texts to ConvertAreaAnswer and checks both the returned flag and the number,
// which a refused text must leave as it was.
TEST(AreaAnswer, ConvertsTheBoardsIntegerFormsAndNothingElse) {
  const struct {
    const char* answer;
    bool converts;
    int32_t number;
  } cases[] = {
      {"7", true, 7},       {" 7 ", true, 7},     {"+7", true, 7},     {"$7", true, 7},
      {"$a", true, 10},     {"$A", true, 10},     {"-7", true, -7},    {"007", true, 7},
      {"  12", true, 12},   {"7   ", true, 7},    {"-$1", true, -1},   {"$FFFFFFFF", true, -1},
      {"", false, 0},       {"   ", false, 0},    {"?", false, 0},     {"7?", false, 0},
      {"7 7", false, 0},    {"+", false, 0},      {"$", false, 0},     {"7a", false, 0},
      {"\t7", false, 0},    {"7\t", false, 0},    {"1e3", false, 0},   {"+-7", false, 0},
      {"2147483648", false, 0},
  };
  for (const auto& c : cases) {
    // No row expects 12345, so a refused answer that stored 0 shows up, and so does an accepted
    // one that stored nothing.
    int32_t number = 12345;
    EXPECT_EQ(ConvertAreaAnswer(c.answer, number), c.converts) << '"' << c.answer << '"';
    EXPECT_EQ(number, c.converts ? c.number : 12345) << '"' << c.answer << '"';
  }
}

}  // namespace
}  // namespace tx::setup
