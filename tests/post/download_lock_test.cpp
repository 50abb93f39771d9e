// The download flow when another node keeps the file database locked past every retry (the
// pauses shortened): the program ends with the message of the failed step, and nothing of the
// run is written: no file record, no user record, no activity line.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "bbsdb/activity_log.h"
#include "bbsdb/file_db.h"
#include "frame/frame.h"
#include "post/download_flow.h"
#include "tests/bbsdb/board_fixture.h"
#include "tests/bbsdb/lock_holder.h"

namespace tx::bbsdb {
namespace {

class DownloadLockTest : public BoardTest {
 protected:
  // Two areas; the second, in AREA2/, holds GAMES.ZIP, which the file database knows (a lookup
  // taken for "not found" would look for it in the first area and skip it without a word); the
  // caller JOHN SMITH; a status log with one download of it.
  void LayOutBoard() {
    OpenBoard();
    std::ofstream areas(dir_ / "FILEAREA.DAT", std::ios::binary);
    for (const char* directory : {"AREA1", "AREA2"}) {
      std::filesystem::create_directory(dir_.path() / directory);
      frame::FileAreaRecord area;
      area.areaName = directory;
      area.areaPath = dir_.path().string() + "/" + directory + "/";
      const auto bytes = frame::EncodeFileArea(area);
      areas.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    areas.close();
    std::ofstream(dir_ / "AREA2/GAMES.ZIP") << std::string(2000, 'g');
    ASSERT_TRUE(AddUploadedFile("GAMES.ZIP", ReadFileFacts(dir_ / "AREA2/GAMES.ZIP"), "", "JOHN",
                                2, false, false, ""));
    AddUser("JOHN SMITH");
    frame::NodeInfo.callerName = "JOHN SMITH";
    std::ofstream(dir_ / ActivityLogName("", kNode)) << "";
    std::string line(50, ' ');
    line[0] = 'h';
    std::ofstream(dir_ / "STATUS.LOG") << line << "GAMES.ZIP 0\r\n";
    frame::StatusLogPath = dir_ / "STATUS.LOG";
  }
};

TEST_F(DownloadLockTest, ALockHeldPastTheRetriesEndsTheRunWithNothingWritten) {
  struct Case {
    unsigned slotArea;  // 0: the gate alone, the reads still pass
    std::string row20;
  };
  const Case cases[] = {
      {0, "* ERROR * Update Error, Size: 291, Attach: 0, Old: 010375"},
      {251, "* ERROR * Error loading record10364"},
  };
  LayOutBoard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slotArea);
    const std::string files[] = {"ALLFILES.DAT", "ALLFILES.IX", "ALLUSERS.DAT", "ALLUSERS.IX",
                                 ActivityLogName("", kNode)};
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& file : files) before.push_back(FileBytes(dir_ / file));
    LockHolder other(DatabaseName("ALLFILES.DIA"), c.slotArea, 60000);
    EXPECT_EXIT(
        {
          setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
          post::RunDownloadFlow();
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(DumpedRow20(), c.row20);
    for (std::size_t i = 0; i < std::size(files); ++i) {
      EXPECT_EQ(FileBytes(dir_ / files[i]), before[i]) << files[i];
    }
  }
}

}  // namespace
}  // namespace tx::bbsdb
