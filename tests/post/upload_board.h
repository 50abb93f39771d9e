// The sample board of txboard set up for TXPOSTUL runs (on the download side's board fixture):
// the caller's upload area, the files he sent into its directory, and readers of what a run left
// in the board's files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bbsdb/file_db.h"
#include "tests/post/download_board.h"

namespace tx::post {

// What the caller receives before each description: the wait text, then the description box.
inline const std::string kWaitText = "\r\nPress ENTER to Add File Description\r\n";
inline const std::string kBoxText =
    "\r\n             \xDA\xC4\xC4\xC4\xC4      Please Enter Your File Description Here!     "
    "\xC4\xC4\xC4\xC4\xC4\xBF\r\n:             ";

// The description a file record holds.
std::string Description(const bbsdb::FileRecord& record);

// The "H" line of the file C:\BIXFER\UP\ + `name` the caller sent.
std::string Upload(const std::string& name);
// A status-log line of direction `direction` for `path`.
std::string StatusLine(char direction, const std::string& path);

// A caller's figures in ALLUSERS.
struct UploadFigures {
  int uploads = -1;
  int uploadKb = -1;
};

class UploadBoardTest : public DownloadBoard {
 protected:
  void SetUp() override { NewUploadBoard(); }
  // A fresh sample board with TARNX.001 and TARNX.002 naming area 3 "New Uploads"
  // (C:\FILES\UPLOADS\) and an empty activity log for every node.
  void NewUploadBoard();

  // A file of `size` bytes in the upload directory; `stamp` ("2024-03-05 10:20:30", local time)
  // sets its time of last change.
  void PutUpload(const std::string& name, size_t size, const std::string& stamp = "");
  void WriteUploadArea(int node, const std::string& bytes);
  // Node `node`'s time mark in NODEINFO.DAT.
  void SetTimeMark(int node, uint16_t day, uint32_t seconds);
  std::pair<uint16_t, uint32_t> TimeMark(int node) const;
  // A script of the sysop's, executable (its directory made when missing).
  void WriteScript(const std::string& name, const std::string& text);

  // The run of txpostul for `node` on the board, its status log C:\BIXFER\ + `log`, without a
  // serial port unless `extra` names one (`extra` replaces a variable of the same name). PATH is
  // the board's TOOLS directory, where the sysop's scan batch lies.
  testing::ProgramRun TxpostulRun(int node,
                                  std::vector<std::pair<std::string, std::string>> extra = {},
                                  const std::string& log = "STATUS.LOG") const;

  // The record stored under `name` in ALLFILES, with its number; an empty image when none is.
  bbsdb::FileRecord StoredFile(const std::string& name, int32_t& number) const;
  // Every key the record `number` carries in the six indexes of ALLFILES, as "I HEX".
  std::vector<std::string> KeysOfRecord(int32_t number) const;
  // `txdb files` of ALLFILES.
  std::string FileListing() const;
  // Both databases pass txdb check.
  void ExpectDatabasesClean() const;
  UploadFigures Figures(const std::string& caller) const;
  // The lines the run appended to ACTIVITY.nnn (the log starts empty).
  std::vector<std::string> ActivityLines(int node) const;
};

// "I HEX" for each non-empty key of indexes 1 to 5 of `record`: what KeysOfRecord must find.
std::vector<std::string> ExpectedKeys(const bbsdb::FileRecord& record);

}  // namespace tx::post
