// TXPOSTUL with TX_FILE_ID_DIZ: an upload without a caller's description takes its archive's
// FILE_ID.DIZ; everything else keeps "Description Not Available", the setting off changes
// nothing, and a caller's own words win.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "bbsdb/record_fields.h"
#include "tests/callerlink/caller_line.h"
#include "fuzz/sample_archives.h"
#include "tests/post/upload_board.h"
#include "tests/support/binary_file.h"

namespace tx::post {
namespace {

using fuzz::ArchiveMember;
using fuzz::ZipArchive;

using testing::PtyCaller;

// Runs the upload program on a board whose files and status log are put in place first, then
// compares the descriptions stored in the file database with what the archives hold. One test has
// no caller on the line and goes through several kinds of file under both settings; the other
// plays a caller on a pseudo-terminal who types a description. The database is read only after the
// program has ended.
const std::string kNone = "Description Not Available";

class FileIdDiz : public UploadBoardTest {
 protected:
  void PutArchive(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(testing::WriteBinaryFile(Path("FILES/UPLOADS/" + name), bytes));
  }

  std::string StoredDescription(const std::string& name) {
    int32_t number = 0;
    return Description(StoredFile(name, number));
  }
};

TEST_F(FileIdDiz, AnUploadWithoutADescriptionTakesItsArchives) {
  struct Upload {
    const char* name;
    std::string bytes;
    std::string description;  // with the setting on
  };
  // Holds each of the 256 byte values twice, NUL and control codes among them: a FILE_ID.DIZ like
  // this must not become a description.
  std::string binary;
  for (int i = 0; i < 512; ++i) binary += static_cast<char>(i % 256);
  // The member's name is in lower case and its text starts with an empty line; neither may keep
  // "Space game" from being found and stored without the line ends.
  const std::string game = ZipArchive({{"GAME.EXE", "MZ"}, {"file_id.diz", "\r\nSpace game\r\n"}});
  const std::vector<Upload> uploads = {
      {"GAME.ZIP", game, "Space game"},
      {"PLAIN.ZIP", ZipArchive({{"README.TXT", "Space game"}}), kNone},
      {"BROKEN.ZIP", game.substr(0, game.size() / 2), kNone},
      {"NOTES.TXT", "Space game\r\n", kNone},
      {"BINARY.ZIP", ZipArchive({{"FILE_ID.DIZ", binary}}), kNone},
  };
  for (const char* setting : {"1", "0"}) {
    SCOPED_TRACE(std::string("TX_FILE_ID_DIZ=") + setting);
    // The second setting needs a new board: a name already in the database is not added again, so
    // the first pass's descriptions would stand.
    NewUploadBoard();
    std::vector<std::string> log;
    for (const Upload& upload : uploads) {
      PutArchive(upload.name, upload.bytes);
      // Qualified because the local struct Upload hides the function of the same name.
      log.push_back(tx::post::Upload(upload.name));
    }
    WriteLog(log);
    const testing::ProgramResult result =
        testing::RunProgram(TxpostulRun(2, {{"TX_FILE_ID_DIZ", setting}}));
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    for (const Upload& upload : uploads) {
      const std::string expected = setting == std::string("1") ? upload.description : kNone;
      EXPECT_EQ(StoredDescription(upload.name), expected) << upload.name;
    }
    std::vector<std::string> lines = ActivityLines(2);
    // Two lines for each upload, the file and then its description, so 10 for the five; lines[1]
    // is GAME.ZIP's description.
    ASSERT_EQ(lines.size(), 2 * uploads.size());
    EXPECT_EQ(lines[1], "      - Desc: " + (setting == std::string("1") ? "Space game" : kNone));
    ExpectDatabasesClean();
  }
}

TEST_F(FileIdDiz, ACallersOwnDescriptionWins) {
  struct Case {
    std::string typed;
    std::string stored;
  };
  // Blanks alone are no description: the archive's is taken for them.
  const Case cases[] = {{"my own words", "my own words"}, {"      ", "Space game"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    NewUploadBoard();
    PutArchive("GAME.ZIP", ZipArchive({{"FILE_ID.DIZ", "Space game\r\n"}}));
    WriteLog({Upload("GAME.ZIP")});
    PtyCaller caller;
    testing::ProgramRun run = TxpostulRun(
        2, {{"WCPORTID", "1"}, {"TX_COM1", caller.slavePath()}, {"TX_FILE_ID_DIZ", "1"}});
    // The program runs on another thread because it waits for the keys that this thread types
    // below.
    auto done = std::async(std::launch::async, [run] { return testing::RunProgram(run); });
    EXPECT_EQ(caller.Receive(kWaitText.size()), kWaitText);
    caller.Type("\r");
    EXPECT_EQ(caller.Receive(kBoxText.size()), kBoxText);
    caller.Type(c.typed + "\r");
    EXPECT_EQ(caller.Receive(c.typed.size()), c.typed);
    const testing::ProgramResult result = done.get();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(StoredDescription("GAME.ZIP"), c.stored);
  }
}

}  // namespace
}  // namespace tx::post
