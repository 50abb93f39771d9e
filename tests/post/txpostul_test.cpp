// TXPOSTUL end to end: the real program on the sample board, a pseudo-terminal as the caller's
// line, the scan batch a script of the sysop's, the results read back with txdb.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "bbsdb/board_date.h"
#include "bbsdb/record_fields.h"
#include "tests/callerlink/caller_line.h"
#include "tests/post/upload_board.h"
#include "tests/support/binary_file.h"
#include "tests/support/screen_dump.h"

namespace tx::post {
namespace {

namespace fs = std::filesystem;
using testing::PtyCaller;
using testing::ReadBinaryFile;

const std::string kWait = "\r\nPress ENTER to Add File Description\r\n";
const std::string kBox =
    "\r\n             \xDA\xC4\xC4\xC4\xC4      Please Enter Your File Description Here!     "
    "\xC4\xC4\xC4\xC4\xC4\xBF\r\n:             ";
const std::string kClosing =
    "\r\n\r\nLumora 1.3, BiXfer Protocol to BB! 3.xx  File Conversion Complete! "
    "\r\nYour Files Have Been Added An User Record Updated For Any Uploads Made ";

// A batch that records each call's words ($0 first, NUL-separated, one call a line) in SCAN.ARGS
// and marks TOOL.ZIP as bad, the way a sysop's scanner wrapper would.
const std::string kMarkingBatch =
    "#!/bin/sh\n"
    "printf '%s\\0' \"$0\" \"$@\" >> SCAN.ARGS; printf '\\n' >> SCAN.ARGS\n"
    "case \"$1\" in */TOOL.ZIP) : > SCANFILE.BAD;; esac\n";

// The calls SCAN.ARGS recorded, each as its words.
std::vector<std::vector<std::string>> ScanCalls(const std::string& path) {
  std::vector<std::vector<std::string>> calls;
  if (!fs::exists(path)) return calls;
  std::vector<std::string> words;
  std::string word;
  for (char c : ReadBinaryFile(path)) {
    if (c == '\0') {
      words.push_back(word);
      word.clear();
    } else if (c == '\n' && word.empty()) {
      calls.push_back(words);
      words.clear();
    } else {
      word += c;
    }
  }
  return calls;
}

std::string Description(const bbsdb::FileRecord& record) {
  return bbsdb::GetText(record.image, bbsdb::kFileDescription, bbsdb::kFileDescriptionLength);
}
uint16_t Flags(const bbsdb::FileRecord& record) {
  return bbsdb::GetU16(record.image, bbsdb::kFileFlags);
}

class Txpostul : public UploadBoardTest {
 protected:
  // Starts txpostul for node 2 with `caller` on port 1; the test plays the caller meanwhile.
  std::future<testing::ProgramResult> StartOnLine(
      PtyCaller& caller, std::vector<std::pair<std::string, std::string>> extra = {}) {
    extra.insert(extra.end(), {{"WCPORTID", "1"}, {"TX_COM1", caller.slavePath()}});
    testing::ProgramRun run = TxpostulRun(2, extra);
    return std::async(std::launch::async, [run] { return testing::RunProgram(run); });
  }
  // The caller receives exactly `bytes` next.
  static void Expect(PtyCaller& caller, const std::string& bytes) {
    EXPECT_EQ(caller.Receive(bytes.size()), bytes);
  }
};

TEST_F(Txpostul, EachUploadIsDescribedScannedAddedCreditedAndLogged) {
  PutUpload("GAME.ZIP", 3000, "2024-03-05 10:20:30");
  PutUpload("README.TXT", 100);
  PutUpload("TOOL.ZIP", 1500);
  WriteStatusLog({StatusLine('H', "game.zip"), StatusLine('h', "RULES.TXT"),
                  StatusLine('H', "README.TXT"), StatusLine('H', "TOOL.ZIP")});
  WriteScript("SCANFILE.BAT", kMarkingBatch);
  SetTimeMark(2, 46000, 86000);
  const uint16_t today = bbsdb::Today();
  PtyCaller caller;
  auto run = StartOnLine(caller);

  // GAME.ZIP: a key before Enter is no answer; Enter on "nice" is ignored; the three erase keys
  // each rub out one character; a control key is ignored; the trailing blanks are not stored.
  Expect(caller, kWait);
  caller.Type("x\r");
  Expect(caller, kBox);
  caller.Type("nice\r filex\x08\x1c\x7f");
  Expect(caller, "nice filex\b \b\b \b\b \b");
  caller.Type("le  \x01\r");
  Expect(caller, "le  ");
  // README.TXT, already in the database.
  Expect(caller, kWait);
  caller.Type("\r");
  Expect(caller, kBox);
  caller.Type("the readme\r");
  Expect(caller, "the readme");
  // TOOL.ZIP: the 61st character is neither echoed nor stored.
  const std::string sixty = "A tool of sixty characters, typed to the very end of the box!";
  ASSERT_EQ(sixty.size(), 61u);
  Expect(caller, kWait);
  caller.Type("\r");
  Expect(caller, kBox);
  caller.Type(sixty + "\r");
  Expect(caller, sixty.substr(0, 60));
  Expect(caller, kClosing);
  const testing::ProgramResult result = run.get();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  int32_t game = 0, tool = 0, readme = 0;
  const bbsdb::FileRecord gameRecord = StoredFile("GAME.ZIP", game);
  const bbsdb::FileRecord toolRecord = StoredFile("TOOL.ZIP", tool);
  ASSERT_FALSE(gameRecord.image.empty());
  ASSERT_FALSE(toolRecord.image.empty());
  const std::vector<uint8_t>& g = gameRecord.image;
  EXPECT_EQ(g.size(), bbsdb::kFileFixedLength);
  EXPECT_EQ(bbsdb::GetI32(g, bbsdb::kFileSize), 3000);
  EXPECT_EQ(bbsdb::GetText(g, bbsdb::kFileName, 12), "GAME.ZIP");
  EXPECT_EQ(bbsdb::GetText(g, bbsdb::kFileAuxText, 14), "");
  EXPECT_EQ(bbsdb::GetU16(g, bbsdb::kFileDate), bbsdb::DayNumber(1924, 3, 5));
  EXPECT_EQ(bbsdb::GetI32(g, bbsdb::kFileTime), 10 * 3600 + 20 * 60 + 30);
  EXPECT_GE(bbsdb::GetU16(g, bbsdb::kFileTransferDate), today);
  EXPECT_LE(bbsdb::GetU16(g, bbsdb::kFileTransferDate), bbsdb::Today());
  EXPECT_EQ(bbsdb::GetText(g, bbsdb::kFileUploader, 25), "Bob Uploader");
  EXPECT_EQ(Description(gameRecord), "nice file");
  EXPECT_EQ(Flags(gameRecord), 0);
  EXPECT_EQ(bbsdb::GetU16(g, bbsdb::kFileTimesDownloaded), 0);
  EXPECT_EQ(bbsdb::GetU16(g, bbsdb::kFileArea), 3);
  EXPECT_EQ(Description(toolRecord), sixty.substr(0, 60));
  EXPECT_EQ(Flags(toolRecord), bbsdb::kFailedScanFlag);
  // Every key of indexes 1 to 5; no keyword, so nothing in index 6.
  EXPECT_EQ(KeysOf(game), ExpectedKeys(gameRecord));
  EXPECT_EQ(KeysOf(tool), ExpectedKeys(toolRecord));
  EXPECT_EQ(KeysOf(game).size(), 5u);
  // The README.TXT of the sample board, untouched.
  EXPECT_EQ(bbsdb::GetI32(StoredFile("README.TXT", readme).image, bbsdb::kFileSize), 1480);
  EXPECT_NE(Txdb({"files", BoardPath("DB/ALLFILES")}).find("TOOL.ZIP         3        1500"),
            std::string::npos);
  ExpectDatabasesClean();

  // The batch got each file's host path; its marker is gone.
  const std::string up = BoardPath("FILES/UPLOADS/");
  const std::string batch = BoardPath("SCANFILE.BAT");
  EXPECT_EQ(ScanCalls(BoardPath("SCAN.ARGS")),
            (std::vector<std::vector<std::string>>{{batch, up + "GAME.ZIP"},
                                                   {batch, up + "README.TXT"},
                                                   {batch, up + "TOOL.ZIP"}}));
  EXPECT_FALSE(fs::exists(BoardPath("SCANFILE.BAD")));
  // 600 s for GAME.ZIP rolls the day over, nothing for README.TXT, 300 s for TOOL.ZIP.
  EXPECT_EQ(TimeMark(2), (std::pair<uint16_t, uint32_t>{46001, 500}));
  // Two files, 4500 bytes = 4 KB; the last file failed the scan and is taken out of the count.
  const UploadFigures bob = Figures("Bob Uploader");
  EXPECT_EQ(bob.uploads, 6 + 2 - 1);
  EXPECT_EQ(bob.uploadKb, 412 + 4);
  EXPECT_EQ(ActivityLines(2),
            (std::vector<std::string>{
                "      * File [GAME.ZIP] UPLOADED via BiXfer into New Uploads",
                "      - Desc: nice file",
                "      * File [README.TXT] UPLOADED via BiXfer into New Uploads",
                "      - Desc: the readme",
                "      * File [TOOL.ZIP] UPLOADED via BiXfer into New Uploads",
                "      - Desc: " + sixty.substr(0, 60)}));
  // The dialogue scrolled over the screen; row 12 holds the last file's result.
  const testing::ScreenDump screen = testing::ReadScreenDump(dump_);
  EXPECT_EQ(screen.TextAt(12, 1, 14), "File: TOOL.ZIP");
  EXPECT_EQ(screen.TextAt(12, 20, 21), "Added To The DataBase");
}

}  // namespace
}  // namespace tx::post
