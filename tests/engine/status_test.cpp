/*
 * Checks how engine codes map to error classes, and that status left by one call is gone in the
 * next. The first test is a plain table over ErrorClassOf. The second dirties the shared status
 * through a setter or a flag, runs one sound read, and then expects all the fields it looks at to
 * be clear.
 */
#include "engine/status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/error_numbers.h"
#include "tests/engine/engine_fixture.h"

namespace tx::engine {
namespace {

TEST(EngineErrorClass, FirstMatchingClassWins) {
  struct Case {
    int code;
    int expectedClass;
  };
  // Close neighbours fall into different classes: 10299 gives 1 but 10300 gives 4, and 10009 gives
  // 3 but 10010 gives 4. A code that no class claims, such as 10311 or -1, gives 99.
  const Case cases[] = {
      {0, 0},     {9900, 1},  {9903, 1},  {10200, 1}, {10299, 1}, {10410, 1}, {10413, 1},
      {10110, 2}, {10330, 2}, {10332, 2}, {10335, 2}, {10355, 2}, {10359, 2}, {10374, 2},
      {10380, 2}, {10389, 2}, {10397, 2}, {10001, 3}, {10009, 3}, {9901, 4},  {9902, 4},
      {9904, 4},  {9910, 4},  {10000, 4}, {10010, 4}, {10140, 4}, {10199, 4}, {10300, 4},
      {10310, 4}, {10315, 4}, {10375, 4}, {10379, 4}, {10430, 4}, {9899, 99}, {10311, 99},
      {10331, 99}, {10358, 99}, {10400, 99}, {-1, 99},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorClassOf(c.code), c.expectedClass) << "code " << c.code;
  }
}

// Every operation starts from a clear status: what an earlier failure or a critical-error
// handler left behind never makes a sound operation fail or read as a conflict.
class EngineStatusTest : public EngineTest {};

TEST_F(EngineStatusTest, WhatAnEarlierCallLeftNeverReachesTheNext) {
  struct Case {
    const char* left;
    void (*leave)();
  } cases[] = {
      {"a failure", [] { SetError(10070); }},
      {"a conflict", [] { SetConflict(kErrSystem); }},
      {"a drive not ready", [] { DriveNotReadyFlag = true; }},
      {"a temporary situation", [] { TemporaryErrorFlag = true; }},
  };
  RecordFile* file = Create("STATUS", 32);
  int32_t n = 0;
  // Stored while the status is still clear, so each round below reads a record known to be good.
  AddRecord(*file, n, Record(*file, 0x5A));
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    c.leave();
    std::vector<uint8_t> read(32);
    GetRecord(*file, n, read);
    EXPECT_TRUE(EngineStatus.Ok);
    EXPECT_EQ(EngineStatus.ErrorCode, 0);
    EXPECT_FALSE(EngineStatus.Conflict);
    EXPECT_EQ(EngineErrorClass(), 0);
    EXPECT_EQ(read, Record(*file, 0x5A));
    EXPECT_FALSE(DriveNotReadyFlag);
    EXPECT_FALSE(TemporaryErrorFlag);
  }
  Close(file);
}

}  // namespace
}  // namespace tx::engine
