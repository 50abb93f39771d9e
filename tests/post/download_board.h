// The sample board of txboard in a temporary directory, and txpostdl run on it as the board runs
// it: drive C: is the board, HOMEPATH C:\, the working directory the board's.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_dir.h"

namespace tx::post {

// A status-log line: the direction in column 1, the rate from column 20, the path from 51.
std::string LogLine(char direction, const std::string& rate, const std::string& path);

// Every record in use of a database (`txdb records`), by number.
using Records = std::map<int32_t, std::vector<uint8_t>>;

class DownloadBoard : public ::testing::Test {
 protected:
  // Node 1, whose caller is "Alice Caller".
  static constexpr int kNode = 1;

  void SetUp() override { NewBoard(); }
  // A fresh sample board in a directory of its own; the later calls act on it.
  void NewBoard();

  // Host path of a board file, e.g. Path("FILES/GENERAL/README.TXT").
  std::string Path(const std::string& name) const { return board_ + "/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  // The status log C:\BIXFER\STATUS.LOG (or C:\BIXFER\ + `name`), away from the working
  // directory.
  void WriteLog(const std::vector<std::string>& lines,
                const std::string& name = "STATUS.LOG") const;
  static constexpr const char* kLogArgument = "C:\\BIXFER\\STATUS.LOG";
  // Changes a byte of MAKEWILD.DAT, or the caller's name in the node's NODEINFO.DAT record.
  void SetMakewildByte(std::size_t offset, uint8_t value) const;
  void SetCallerName(int node, const std::string& name) const;

  // txpostdl with `argument` on `node`; `extra` adds to or replaces the environment (WCPORTID
  // is "A", no port, unless it is given).
  testing::ProgramResult Run(const std::string& argument = kLogArgument, int node = kNode,
                             std::map<std::string, std::string> extra = {}) const;
  testing::ScreenDump Screen(int node = kNode) const;

  Records RecordsOf(const std::string& database) const;
  // Every index of the database in key order, as one text.
  std::string KeysOf(const std::string& database, int indexCount) const;
  // Exit status of `txdb check`, its output on failure through `report`.
  int Check(const std::string& database, std::string* report = nullptr) const;
  // The record number of `name` in `records` of ALLFILES (0 when none).
  static int32_t FileRef(const Records& records, const std::string& name);
  static int32_t UserRef(const Records& records, const std::string& name);

  testing::TempDir dir_;
  std::string board_;
  int boards_ = 0;
};

}  // namespace tx::post
