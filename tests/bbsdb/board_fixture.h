// A board's two databases in a fresh directory, opened the way a post-processor opens them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bbsdb/user_db.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace tx::bbsdb {

// A key written out in hexadecimal, as the board stores it: a wrong packing fails against it.
Key HexKey(std::string_view hex);

class BoardTest : public ::testing::Test {
 public:
  // The state of FailReadsOf's fault.
  struct ReadFault {
    platform::FileHandle file = platform::kNoHandle;
    int hostErrno = 0;
    int failed = 0;
  };

 protected:
  // Node 5 on the file-sharing network that keeps the caller's station number, so a second
  // process can hold the databases' locks.
  static constexpr uint8_t kNode = 5;
  static constexpr uint16_t kTailCount = 10;

  void SetUp() override;
  void TearDown() override;

  // Sets the board's configuration and starts the engine, without opening a database.
  void StartBoard(uint16_t tailCount = kTailCount);
  void OpenBoard();
  void CloseBoard();

  std::string DatabaseName(const std::string& base) const { return dir_ / base; }

  UserRecord NewUser(const std::string& name, const std::string& level, uint16_t number,
                     const std::string& altName = "");
  int32_t AddUser(const std::string& name, const std::string& level = "NORMAL",
                  uint16_t number = 1);

  // The bytes of a whole file.
  static std::vector<uint8_t> FileBytes(const std::string& path);
  // Row 20 of the screen a fatal stop left in dumpFile_ (the TX_SCREEN_DUMP of a death test).
  std::string DumpedRow20();

  // Every read of one open file fails with `hostErrno` until ClearFaults; the other files read
  // as usual. FailedReads: the reads failed so far.
  void FailReadsOf(platform::FileHandle file, int hostErrno);
  int FailedReads() const { return readFault_.failed; }

  testing::TempDir dir_;
  std::string dumpFile_ = dir_ / "screen.txt";
  bool engineStarted_ = false;
  ReadFault readFault_;
};

}  // namespace tx::bbsdb
