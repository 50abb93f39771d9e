// Databases opened through the multi-user layer, for one station per process or, by switching
// StationNumber between calls, for several stations within one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/status.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "tests/support/temp_dir.h"

namespace tx::engine {

class MultiUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearFaults();
    // The argument is the memory to leave over, so subtracting 16 slots' worth from the free
    // amount yields a small buffer.
    ASSERT_GE(InitPageBuffer(platform::FreeMemory() - slots * kPageSlotBytes), kMinPageSlots);
  }

  void TearDown() override {
    // A test that stopped early may leave a hook referring to its destroyed local state; it has to
    // go before closing makes file calls.
    platform::ClearFaults();
    CloseAllRecordFiles();
    ReleasePageBuffer();
    ExitEngine();
  }

  void StartNetwork(uint8_t type, int16_t station) {
    // Leaves the previous engine state first, since InitEngine must run with the new type and
    // station already set.
    ExitEngine();
    NetworkType = type;
    StationNumber = station;
    InitEngine(type != NetNone);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  }

  std::string Name(const std::string& base) const { return dir / base; }

  RecordFile* CreateShared(const std::string& base, int32_t recordLength,
                           std::vector<KeyInfo> keys = {}) {
    // Zeroed entries follow the given keys; keys[0] becomes index 1, because descriptor 0 belongs
    // to the data file.
    KeyInfoTable table{};
    for (size_t i = 0; i < keys.size(); ++i) table[i] = keys[i];
    RecordFile* file = nullptr;
    CreateRecordFile(file, Name(base), recordLength, static_cast<int16_t>(keys.size()), table);
    // ASSERT would need a void function, so a failure is only recorded here and the caller may get
    // a null file.
    EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    return file;
  }

  RecordFile* OpenShared(const std::string& base, bool journaled = false) {
    RecordFile* file = nullptr;
    if (journaled) {
      OpenRecordFileJournaled(file, Name(base));
    } else {
      OpenRecordFile(file, Name(base));
    }
    EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    return file;
  }

  void Lock(RecordFile& f) {
    LockRecordFile(f);
    // A failed ASSERT leaves only this helper; the calling test runs on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  }

  void Unlock(RecordFile& f) {
    UnlockRecordFile(f);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  }

  // Read in SetUp, so a derived fixture has to change it before calling that.
  int slots = 16;
  tx::testing::TempDir dir;
};

inline std::vector<uint8_t> Filled(const RecordFile& file, uint8_t fill) {
  return std::vector<uint8_t>(static_cast<size_t>(file.Descriptors[0].Length), fill);
}

}  // namespace tx::engine
