// The memory budget, the environment and the delay scale.
#include "platform/memory_budget.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"

namespace tx::platform {
namespace {

// Checks limits and settings that belong to the whole process: a memory budget, environment
// values, a delay scale and the local clock. Reservations lower one shared counter and releases
// raise it, so a test has to give back what it took. The delay scale is likewise set back to 1
// before the real pause is timed.
TEST(MemoryBudget, ReservesUntilShortThenRefusesWithoutTaking) {
  SetMemoryBudget(1000);
  EXPECT_EQ(1000u, FreeMemory());
  EXPECT_TRUE(ReserveMemory(600));
  EXPECT_EQ(400u, LargestFreeBlock());
  EXPECT_FALSE(ReserveMemory(401));
  EXPECT_EQ(400u, FreeMemory());
  EXPECT_TRUE(ReserveMemory(400));
  EXPECT_EQ(0u, FreeMemory());
  ReleaseMemory(1000);
  EXPECT_EQ(1000u, FreeMemory());
  EXPECT_TRUE(ReserveMemory(800));
  SetMemoryBudget(500);  // what is reserved stays reserved
  // With 800 reserved against a budget of 500 the free amount stops at 0; an unsigned 500 - 800
  // would wrap to a huge value.
  EXPECT_EQ(0u, FreeMemory());
  EXPECT_FALSE(ReserveMemory(1));
  ReleaseMemory(800);
}

// The budget reads TX_MEMORY_KB once, so each setting is tried in a fresh process.
TEST(MemoryBudget, ComesFromTheSetting) {
  // This style starts the test program anew for each child instead of only forking, so a value
  // read earlier in the parent is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Unset, empty and malformed values give the default of 131072 KB. Too large a value is capped
  // at 4194303 KB, the largest whole number whose byte count, 4294966272, still fits 32 bits.
  struct Case {
    const char* value;  // null: unset
    uint32_t bytes;
  } cases[] = {
      {nullptr, 131072u * 1024}, {"64", 64u * 1024}, {"0", 0}, {"12x", 131072u * 1024},
      {"", 131072u * 1024},      {"99999999", 4194303u * 1024},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          if (c.value == nullptr) unsetenv("TX_MEMORY_KB");
          else setenv("TX_MEMORY_KB", c.value, 1);
          exit(FreeMemory() == c.bytes ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << (c.value ? c.value : "unset");
  }
}

// The host's pages of a stretch, resident or not, as mincore tells them.
size_t ResidentPages(const ZeroedStretch& stretch) {
  uintptr_t start = reinterpret_cast<uintptr_t>(stretch.Start) & ~uintptr_t{4095};
  size_t bytes = reinterpret_cast<uintptr_t>(stretch.Start) + stretch.Bytes - start;
  std::vector<unsigned char> pages((bytes + 4095) / 4096);
  if (mincore(reinterpret_cast<void*>(start), bytes, pages.data()) != 0) return SIZE_MAX;
  size_t resident = 0;
  for (unsigned char page : pages) resident += page & 1;
  return resident;
}

// A stretch costs nothing before its first use; then it is made ready a piece at a time, each
// as large as all before it, from 64 KB, and a stretch that starts inside a page is readied from
// that page on.
TEST(MemoryBudget, AStretchIsMadeReadyAPieceAtATimeAsItIsHandedOut) {
  constexpr size_t kBytes = 16 << 20;
  void* block = MapZeroedBlock(kBytes + 4096);
  ASSERT_NE(block, nullptr);
  ZeroedStretch stretch{static_cast<uint8_t*>(block) + 4000, kBytes, 0};
  EXPECT_EQ(ResidentPages(stretch), 0u);
  struct Step {
    size_t end;
    size_t ready;
  } steps[] = {{1, 64 << 10}, {64 << 10, 64 << 10}, {(64 << 10) + 1, 128 << 10},
               {(128 << 10) + 1, 256 << 10}, {5 << 20, 5 << 20}, {kBytes, kBytes}};
  for (const Step& step : steps) {
    MakeReady(stretch, step.end);
    EXPECT_EQ(stretch.Ready, step.ready) << step.end;
    size_t pages = ResidentPages(stretch);
    EXPECT_GE(pages, step.ready / 4096) << step.end << ": ready ahead of use";
    EXPECT_LE(pages, step.ready / 4096 + 2) << step.end << ": nothing beyond";
  }
  UnmapZeroedBlock(block, kBytes + 4096);
}

TEST(Environment, ValuesAreCutAndSettingsSeeEmptyValues) {
  setenv("TX_TEST_LONG", std::string(300, 'x').c_str(), 1);
  EXPECT_EQ(std::string(255, 'x'), EnvironmentValue("TX_TEST_LONG"));
  setenv("TX_TEST_EMPTY", "", 1);
  // A value that is not empty shows that Setting stores the empty string and does not merely
  // return true.
  std::string value = "old";
  EXPECT_TRUE(Setting("TX_TEST_EMPTY", value));
  EXPECT_EQ("", value);
  unsetenv("TX_TEST_UNSET");
  EXPECT_FALSE(Setting("TX_TEST_UNSET", value));
  EXPECT_EQ("", EnvironmentValue("TX_TEST_UNSET"));
}

TEST(Clock, CurrentDateTimeIsTheLocalClock) {
  time_t before = time(nullptr);
  DateTime now = CurrentDateTime();
  time_t after = time(nullptr);
  tm local{};
  local.tm_year = now.year - 1900;
  local.tm_mon = now.month - 1;
  local.tm_mday = now.day;
  local.tm_hour = now.hour;
  local.tm_min = now.minute;
  local.tm_sec = now.second;
  local.tm_isdst = -1;
  // Besides the conversion, mktime fills in tm_wday, so it has to run before the weekday is
  // compared.
  time_t read = mktime(&local);
  EXPECT_LE(before - 1, read);
  EXPECT_GE(after + 1, read);
  EXPECT_EQ(local.tm_wday, now.dayOfWeek);
  EXPECT_LT(now.hundredths, 100);
}

}  // namespace
}  // namespace tx::platform
