// The run totals count every file and never wrap.
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "post/run_totals.h"

namespace tx::post {
namespace {

// Feeds file sizes to AddFile and checks the byte sum, the file count and the kilobytes worked out
// from the sum. Both counters stop at the top of their type instead of wrapping to a negative
// number.
constexpr int32_t kTop = std::numeric_limits<int32_t>::max();

TEST(RunTotalsTest, SizesAddUpToTheTopAndStayThere) {
  struct Case {
    const char* what;
    std::vector<int64_t> sizes;
    int32_t bytes;
    int16_t files;
    int32_t kilobytes;
  };
  // In the last case kTop - 10 plus 11 would be one past the top, so the sum stops at kTop and the
  // 5 after it changes nothing, yet all three files count.
  const Case cases[] = {
      {"nothing counted", {}, 0, 0, 0},
      {"700 and 1500 bytes: the remainder dropped", {700, 1500}, 2200, 2, 2},
      {"a file not found counts with size 0", {0, 1024}, 1024, 2, 1},
      {"a negative size counts as 0", {-5, 10}, 10, 2, 0},
      {"a file of 4 GiB is capped", {int64_t{1} << 32}, kTop, 1, kTop / 1024},
      {"two files that pass the top stay at it", {kTop - 10, 11, 5}, kTop, 3, kTop / 1024},
  };
  for (const Case& c : cases) {
    RunTotals totals;
    for (int64_t size : c.sizes) AddFile(totals, size);
    EXPECT_EQ(totals.runBytes, c.bytes) << c.what;
    EXPECT_EQ(totals.runFiles, c.files) << c.what;
    EXPECT_EQ(Kilobytes(totals), c.kilobytes) << c.what;
  }
}

TEST(RunTotalsTest, TheFileCountStopsAtItsTop) {
  RunTotals totals;
  // 40000 is past the 32767 that the 16-bit count can hold; the bytes must go on adding up after
  // the count has stopped.
  for (int i = 0; i < 40000; ++i) AddFile(totals, 1);
  EXPECT_EQ(totals.runFiles, std::numeric_limits<int16_t>::max());
  EXPECT_EQ(totals.runBytes, 40000);
}

}  // namespace
}  // namespace tx::post
