// The sample board of txboard for mass uploads: txboard upload run on it as a sysop runs it
// (drive C: the board, a working directory of its own for the log and the scan's marker), and
// readers of what a run left.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bbsdb/file_db.h"
#include "tests/post/upload_board.h"

namespace tx::txboard {

class MassUploadTest : public post::UploadBoardTest {
 protected:
  void SetUp() override;

  // txboard upload BOARD AREA followed by `more`; `extra` adds to the environment. The scan
  // batch of ScanBatchMarking is on PATH.
  testing::ProgramRun UploadRun(int area, std::vector<std::string> more,
                                std::vector<std::pair<std::string, std::string>> extra = {}) const;
  testing::ProgramResult Upload(int area, std::vector<std::string> more = {}) const;
  // A SCANFILE.BAT, found on PATH, that fails every file whose name ends in `suffix`.
  void ScanBatchMarking(const std::string& suffix);
  // The lines of the run's log TXUPLOAD.LOG in the working directory.
  std::vector<std::string> LogLines() const;
  std::string work_;  // the run's working directory
  std::string scanDirectory_;

  // Every file record of ALLFILES by its name, and every record's keys as "I HEX" by number.
  std::map<std::string, std::pair<int32_t, bbsdb::FileRecord>> FileRecords() const;
  std::map<int32_t, std::vector<std::string>> KeysByRecord() const;
  // Every record has exactly the keys its fields give, and ALLFILES passes txdb check.
  void ExpectRecordsKeyed() const;
};

// A file of `bytes` at `path`, its time of last change `stamp` when given.
void PutFile(const std::string& path, const std::string& bytes, const std::string& stamp = "");

}  // namespace tx::txboard
