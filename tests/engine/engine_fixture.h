// A page buffer and a temporary directory for each test, and small helpers over real files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/page_buffer.h"
#include "engine/status.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "tests/support/temp_dir.h"

namespace tx::engine {

// Gives each test its own page buffer and directory. The buffer, the list of open files and the
// faults are shared by the whole engine, so both ends of a test reset them.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearFaults();
    ASSERT_GE(InitPageBuffer(platform::FreeMemory() / 2), kMinPageSlots);
  }

  // Faults go first: a close that finds the drive not ready keeps its file open, and the loop
  // would meet the same file again. The buffer is released only after the last close.
  void TearDown() override {
    platform::ClearFaults();
    while (RecordFile* open = FirstOpenFile()) CloseFileSet(open);
    ReleasePageBuffer();
  }

  std::string Name(const std::string& base) const { return dir / base; }

  // Creates base with the given (key length, duplicates) indexes; asserts success.
  RecordFile* Create(const std::string& base, int32_t recordLength,
                     std::vector<KeyInfo> keys = {}) {
    KeyInfoTable table{};
    for (size_t i = 0; i < keys.size(); ++i) table[i] = keys[i];
    RecordFile* file = nullptr;
    CreateFileSet(file, Name(base), recordLength, static_cast<int16_t>(keys.size()), table);
    EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    return file;
  }

  // Checks nothing, unlike Create, so a test can expect a refusal; the result is then null.
  RecordFile* Open(const std::string& base) {
    RecordFile* file = nullptr;
    OpenFileSet(file, Name(base), Name(base), false);
    return file;
  }

  // Takes the pointer by reference because the close sets it to null.
  void Close(RecordFile*& file) {
    CloseFileSet(file);
    EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  }

  tx::testing::TempDir dir;
};

inline std::vector<uint8_t> Record(const RecordFile& file, uint8_t fill) {
  return std::vector<uint8_t>(static_cast<size_t>(file.Descriptors[0].Length), fill);
}

}  // namespace tx::engine
