// The sample board of txboard set up for TXPOSTUL runs: the caller's upload area, the files he
// sent into its directory, the status log, and readers of what a run left in the board's files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bbsdb/file_db.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::post {

// A status-log line of direction `direction` for `path`, followed by a blank as the transfer
// program writes it.
std::string StatusLine(char direction, const std::string& path);
// The "H" line of the file C:\BIXFER\UP\ + `name` the caller sent.
std::string Upload(const std::string& name);

// A caller's figures in ALLUSERS.
struct UploadFigures {
  int uploads = -1;
  int uploadKb = -1;
};

class UploadBoardTest : public ::testing::Test {
 protected:
  // The sample board under board_ (drive C:), TARNX.001 and TARNX.002 naming area 3 "New
  // Uploads" (C:\FILES\UPLOADS\), an empty activity log for every node. A table test calls it
  // again for a fresh board per case.
  void SetUp() override;

  std::string BoardPath(const std::string& name) const { return board_ + "/" + name; }
  // A file of `size` bytes in the upload directory; `stamp` ("2024-03-05 10:20:30", local time)
  // sets its time of last change.
  void PutUpload(const std::string& name, size_t size, const std::string& stamp = "");
  void WriteUploadArea(int node, const std::string& bytes);
  // The status log C:\BIXFER\ + `name`.
  void WriteStatusLog(const std::vector<std::string>& lines,
                      const std::string& name = "STATUS.LOG");
  // Node `node`'s time mark in NODEINFO.DAT.
  void SetTimeMark(int node, uint16_t day, uint32_t seconds);
  std::pair<uint16_t, uint32_t> TimeMark(int node) const;
  // A script of the sysop's, executable.
  void WriteScript(const std::string& name, const std::string& text);

  // The run of txpostul for `node` on the board, its status log C:\BIXFER\ + `log`, without a
  // serial port unless `extra` names one (`extra` replaces a variable of the same name).
  testing::ProgramRun TxpostulRun(int node,
                                  std::vector<std::pair<std::string, std::string>> extra = {},
                                  const std::string& log = "STATUS.LOG") const;

  // txdb's standard output for `arguments` (and `input` on its standard input); its exit status
  // in `status`.
  std::string Txdb(const std::vector<std::string>& arguments, int* status = nullptr,
                   const std::string& input = "") const;
  // The record stored under `name` in ALLFILES, with its number; an empty image when none is.
  bbsdb::FileRecord StoredFile(const std::string& name, int32_t& number) const;
  // Every key of the record `number` carries in the indexes 1 to 6 of ALLFILES, as "I HEX".
  std::vector<std::string> KeysOf(int32_t number) const;
  // Both databases pass txdb check.
  void ExpectDatabasesClean() const;
  UploadFigures Figures(const std::string& caller) const;
  // The lines the run appended to ACTIVITY.nnn (the log starts empty).
  std::vector<std::string> ActivityLines(int node) const;

  testing::TempDir dir_;
  std::string board_ = dir_ / "board";
  std::string dump_ = dir_ / "screen.txt";
};

// "I HEX" for each non-empty key of indexes 1 to 5 of `record`: what KeysOf must find.
std::vector<std::string> ExpectedKeys(const bbsdb::FileRecord& record);

}  // namespace tx::post
