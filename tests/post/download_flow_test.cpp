// TXPOSTDL end to end: the real binary on the sample board, the caller on a pseudo-terminal.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bbsdb/board_date.h"
#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "frame/board_records.h"
#include "tests/callerlink/caller_line.h"
#include "tests/post/download_board.h"

namespace tx::post {
namespace {

using bbsdb::GetI32;
using bbsdb::GetU16;

const std::string kClosingTexts =
    "\r\n"
    "\r\nLumora 1.3 BiXfer Protocol to BB! 3.xx  File Conversion Complete! "
    "\r\nYour User Record Has Been Updated With Any Downloads You Recieved! ";
const std::string kActivityBefore = "Activity log of node 1\r\n";

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The attributes of `length` cells of `row` from column 1, one hexadecimal digit per cell.
std::string Attributes(const testing::ScreenDump& screen, int row, std::size_t length) {
  std::string digits;
  for (std::size_t column = 1; column <= length; ++column) {
    digits += "0123456789abcdef"[screen.AttributeAt(row, static_cast<int>(column))];
  }
  return digits;
}

// What a run did to the board, seen from outside.
struct BoardState {
  Records files, users;
  std::string fileKeys, userKeys, activity;
};

class DownloadFlowTest : public DownloadBoard {
 protected:
  BoardState State() const {
    return {RecordsOf("ALLFILES"), RecordsOf("ALLUSERS"), KeysOf("ALLFILES", 6),
            KeysOf("ALLUSERS", 4), ReadFile("ACTIVITY.001")};
  }

  // Both databases pass txdb check.
  void ExpectClean() const {
    for (const char* database : {"ALLFILES", "ALLUSERS"}) {
      std::string report;
      EXPECT_EQ(Check(database, &report), 0) << database << "\n" << report;
    }
  }

  // `after` equals `before` but for the download fields of the file record `name`, which show
  // exactly `downloads` more downloads and a transfer stamp of this run.
  static void ExpectCounted(const BoardState& before, const BoardState& after,
                            const std::string& name, int downloads) {
    const int32_t ref = FileRef(before.files, name);
    ASSERT_NE(ref, 0) << name;
    std::vector<uint8_t> expected = before.files.at(ref);
    const std::vector<uint8_t>& got = after.files.at(ref);
    ASSERT_EQ(got.size(), expected.size()) << name;
    bbsdb::PutU16(expected, bbsdb::kFileTimesDownloaded,
                  static_cast<uint16_t>(GetU16(expected, bbsdb::kFileTimesDownloaded) + downloads));
    EXPECT_EQ(GetU16(got, bbsdb::kFileTransferDate), bbsdb::Today()) << name;
    const int32_t time = GetI32(got, bbsdb::kFileTransferTime);
    EXPECT_TRUE(time >= 0 && time < 86400) << name;
    for (std::size_t offset = bbsdb::kFileTransferDate; offset < bbsdb::kFileTransferTime + 4;
         ++offset) {
      expected[offset] = got[offset];
    }
    EXPECT_EQ(got, expected) << name << ": a byte beside the download fields changed";
  }

  // The caller's record `name` rose by `files` and `kilobytes` in both download pairs, and no
  // other byte of it changed.
  static void ExpectCallerRose(const BoardState& before, const BoardState& after,
                               const std::string& name, int files, int kilobytes) {
    const int32_t ref = UserRef(before.users, name);
    ASSERT_NE(ref, 0) << name;
    std::vector<uint8_t> expected = before.users.at(ref);
    bbsdb::PutU16(expected, bbsdb::kUserDownloadCount,
                  static_cast<uint16_t>(GetU16(expected, bbsdb::kUserDownloadCount) + files));
    for (std::size_t field : {bbsdb::kUserDownloadCountAlt}) {
      bbsdb::PutI32(expected, field, GetI32(expected, field) + files);
    }
    for (std::size_t field : {bbsdb::kUserDownloadKb, bbsdb::kUserDownloadKbAlt}) {
      bbsdb::PutI32(expected, field, GetI32(expected, field) + kilobytes);
    }
    EXPECT_EQ(after.users.at(ref), expected) << name;
  }
};

TEST_F(DownloadFlowTest, TwoDownloadsAreCountedInEveryOpenMode) {
  for (uint8_t openMode : {0, 1, 2}) {
    SCOPED_TRACE("openMode " + std::to_string(openMode));
    NewBoard();
    SetMakewildByte(381, openMode);
    WriteFile("FILES/GENERAL/README.TXT", std::string(700, 'r'));
    WriteFile("FILES/UTILS/LIST.COM", std::string(1500, 'l'));
    WriteLog({LogLine('h', "1650", "C:\\BIXFER\\DL\\readme.txt"),
              LogLine('h', " 96 ", "C:\\FILES\\UTILS\\LIST.COM")});
    const BoardState before = State();
    testing::PtyCaller caller;
    const testing::ProgramResult result = Run(kLogArgument, kNode, {{"WCPORTID", "1"}, {"TX_COM1", caller.slavePath()}});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(caller.Receive(kClosingTexts.size()), kClosingTexts);
    EXPECT_EQ(caller.ReceiveAll(std::chrono::milliseconds(100)), "") << "after the texts";

    const BoardState after = State();
    ExpectCounted(before, after, "README.TXT", 1);
    ExpectCounted(before, after, "LIST.COM", 1);
    EXPECT_EQ(after.fileKeys, before.fileKeys);
    EXPECT_EQ(after.userKeys, before.userKeys);
    // 700 + 1500 bytes: 2 files and 2 kilobytes, the remainder dropped.
    ExpectCallerRose(before, after, "Alice Caller", 2, 2);
    EXPECT_EQ(after.activity,
              kActivityBefore +
                  "      * File [README.TXT] downloaded from (Area 1) via BiXfer (CPS = 1650)\r\n"
                  "      * File [LIST.COM] downloaded from (Area 2) via BiXfer (CPS = 96)\r\n");
    ExpectClean();
    const testing::ScreenDump screen = Screen();
    // The texts sent are echoed at the cursor, from row 1 of the cleared screen.
    EXPECT_EQ(Trimmed(screen.Row(3)),
              "Lumora 1.3 BiXfer Protocol to BB! 3.xx  File Conversion Complete!");
    EXPECT_EQ(Trimmed(screen.Row(4)),
              "Your User Record Has Been Updated With Any Downloads You Recieved!");
    EXPECT_EQ(Trimmed(screen.Row(10)), "Processing: Alice Caller");
    EXPECT_EQ(Attributes(screen, 10, 24), std::string(12, 'e') + std::string(12, 'f'));
    EXPECT_EQ(Trimmed(screen.Row(17)), "User: Alice Caller");
    EXPECT_EQ(Attributes(screen, 17, 18), std::string(6, 'b') + std::string(12, 'f'));
    EXPECT_EQ(Trimmed(screen.Row(18)), "D/Load stats updated.");
    EXPECT_EQ(Attributes(screen, 18, 21), std::string(21, 'a'));
    EXPECT_EQ(Trimmed(screen.Row(20)), "");
  }
}

// One "h" line and what it leaves: the file record counted, the activity line, the row-13
// line, the caller's figures.
TEST_F(DownloadFlowTest, WhatOneLineCounts) {
  struct Case {
    const char* what;
    std::string line;
    const char* counted;   // the file record that gets the download, none when empty
    std::string activity;  // the lines appended
    std::string row13;
    std::string row13Attributes;
    int files, kilobytes;
    bool firstAreaOnly = false;  // FILEAREA.DAT cut to its first record
  };
  const Case cases[] = {
      {"a file missing from its area's directory: nothing",
       LogLine('h', "1650", "PKZIP.EXE"), "", "", "", "", 0, 0},
      {"an empty rate", LogLine('h', "", "rules.txt"), "RULES.TXT",
       "      * File [RULES.TXT] downloaded from (Area 1) via BiXfer (CPS = )\r\n",
       "File: RULES.TXT    Updated In The DataBase.",
       std::string(6, 'e') + std::string(9, 'f') + std::string(4, '7') + std::string(24, 'a'), 1,
       2},
      // Not in the file database: area 0, looked for in the first area's directory.
      {"a file not in the file database", LogLine('h', "2400", "C:\\ANY\\EXTRA.ZIP"), "",
       "      * File [EXTRA.ZIP] downloaded from (Area 0) via BiXfer (CPS = 2400)\r\n",
       "Error  EXTRA.ZIP Doesn't exist in database",
       std::string(6, 'c') + "7" + std::string(35, 'c'), 1, 3},
      {"a file not in the file database nor in the first area", LogLine('h', "1", "GONE.ZIP"),
       "", "", "", "", 0, 0},
      // LIST.COM's area 2 has no record: its record counts, found in the first area's directory.
      {"a file whose area has no record", LogLine('h', "7", "LIST.COM"), "LIST.COM",
       "      * File [LIST.COM] downloaded from (Area 2) via BiXfer (CPS = 7)\r\n",
       "File: LIST.COM     Updated In The DataBase.",
       std::string(6, 'e') + std::string(8, 'f') + std::string(5, '7') + std::string(24, 'a'), 1,
       9410 / 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewBoard();
    // PKZIP.EXE is recorded in the second area: a copy in the first area is not it.
    std::filesystem::rename(Path("FILES/UTILS/PKZIP.EXE"), Path("FILES/GENERAL/PKZIP.EXE"));
    WriteFile("FILES/GENERAL/EXTRA.ZIP", std::string(3 * 1024 + 5, 'x'));
    if (c.firstAreaOnly) {
      std::filesystem::resize_file(Path("FILEAREA.DAT"), frame::kFileAreaRecordSize);
      std::filesystem::rename(Path("FILES/UTILS/LIST.COM"), Path("FILES/GENERAL/LIST.COM"));
    }
    WriteLog({c.line});
    const BoardState before = State();
    ASSERT_EQ(Run().exitStatus, 0);
    const BoardState after = State();
    if (*c.counted) {
      ExpectCounted(before, after, c.counted, 1);
    } else {
      EXPECT_EQ(after.files, before.files);
    }
    EXPECT_EQ(after.activity, kActivityBefore + c.activity);
    EXPECT_EQ(Trimmed(Screen().Row(13)), c.row13);
    EXPECT_EQ(Attributes(Screen(), 13, c.row13.size()), c.row13Attributes);
    if (c.files == 0) {
      EXPECT_EQ(after.users, before.users);
      EXPECT_EQ(Trimmed(Screen().Row(17)), "") << "no statistics update";
    } else {
      ExpectCallerRose(before, after, "Alice Caller", c.files, c.kilobytes);
    }
    ExpectClean();
  }
}

TEST_F(DownloadFlowTest, OnlyUploadLinesCountNothingButTheTextsStillGo) {
  WriteLog({LogLine('H', "1650", "README.TXT"), LogLine('H', "", "LIST.COM")});
  WriteFile("STATUS.LOG", "the working directory's log");
  const BoardState before = State();
  testing::PtyCaller caller;
  ASSERT_EQ(Run(kLogArgument, kNode, {{"WCPORTID", "1"}, {"TX_COM1", caller.slavePath()}}).exitStatus, 0);
  EXPECT_EQ(caller.Receive(kClosingTexts.size()), kClosingTexts);
  const BoardState after = State();
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.users, before.users);
  EXPECT_EQ(after.activity, before.activity);
  EXPECT_EQ(Trimmed(Screen().Row(17)), "");
  EXPECT_FALSE(std::filesystem::exists(Path("STATUS.LOG")));
  EXPECT_TRUE(std::filesystem::exists(Path("BIXFER/STATUS.LOG")));
}

// Who the caller is: his record's figures, or the row-15 line when he has none; the files'
// records are counted in every case.
TEST_F(DownloadFlowTest, TheCallerOfTheNode) {
  struct Case {
    const char* nodeName;
    const char* storedName;  // the record that rises, none when empty
  };
  const Case cases[] = {
      {"Alice Caller", "Alice Caller"},
      {"ALICE caller", "Alice Caller"},
      {"Nobody Known", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodeName);
    NewBoard();
    SetCallerName(kNode, c.nodeName);
    WriteLog({LogLine('h', "1650", "README.TXT")});
    const BoardState before = State();
    ASSERT_EQ(Run().exitStatus, 0);
    const BoardState after = State();
    ExpectCounted(before, after, "README.TXT", 1);
    const testing::ScreenDump screen = Screen();
    if (*c.storedName) {
      ExpectCallerRose(before, after, c.storedName, 1, 1);
      EXPECT_EQ(screen.TextAt(15, 23, 24), std::string(24, ' '));
      // The confirmation names the record, as it is stored.
      EXPECT_EQ(Trimmed(screen.Row(17)), std::string("User: ") + c.storedName);
    } else {
      EXPECT_EQ(after.users, before.users);
      EXPECT_EQ(screen.TextAt(15, 23, 24), "No Such User In DataBase");
      EXPECT_EQ(Attributes(screen, 15, 46), std::string(22, '7') + std::string(24, 'f'));
      EXPECT_EQ(Trimmed(screen.Row(17)), "");
    }
    EXPECT_EQ(Trimmed(screen.Row(20)), "");
    ExpectClean();
  }
}

// No port, or a caller who has hung up: the same database work, nothing sent or echoed.
TEST_F(DownloadFlowTest, WithoutASerialConnectionTheWorkIsDoneAndNothingSent) {
  for (const bool hungUp : {false, true}) {
    SCOPED_TRACE(hungUp ? "the caller hung up" : "no port");
    NewBoard();
    WriteLog({LogLine('h', "1650", "README.TXT"), LogLine('h', "1650", "LIST.COM")});
    const BoardState before = State();
    testing::PtyCaller caller;  // on TX_COM1, but WCPORTID names no port
    testing::SocketCaller gone;
    std::map<std::string, std::string> line = {{"WCPORTID", "0"},
                                               {"TX_COM1", caller.slavePath()}};
    if (hungUp) {
      line = {{"WCPORTID", "1"}, {"TX_COM1", "fd:" + std::to_string(gone.programEnd())}};
      gone.HangUp();
    }
    const testing::ProgramResult result = Run(kLogArgument, kNode, line);
    ASSERT_FALSE(result.timedOut);
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(caller.ReceiveAll(std::chrono::milliseconds(100)), "");
    const BoardState after = State();
    ExpectCounted(before, after, "README.TXT", 1);
    ExpectCounted(before, after, "LIST.COM", 1);
    ExpectCallerRose(before, after, "Alice Caller", 2, (1480 + 9410) / 1024);
    const testing::ScreenDump screen = Screen();
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(Trimmed(screen.Row(row)), "") << row;
    ExpectClean();
  }
}

TEST_F(DownloadFlowTest, FilesOf2GiBAndMoreCountCappedNeverWrapped) {
  // Sparse files of 3 GiB: their sizes pass both 31 and 32 bits' worth of a signed total.
  for (const char* name : {"FILES/GENERAL/README.TXT", "FILES/UTILS/LIST.COM"}) {
    std::filesystem::resize_file(Path(name), uintmax_t{3} << 30);
  }
  WriteLog({LogLine('h', "1", "README.TXT"), LogLine('h', "1", "LIST.COM")});
  const BoardState before = State();
  ASSERT_EQ(Run().exitStatus, 0);
  const BoardState after = State();
  ExpectCounted(before, after, "README.TXT", 1);
  ExpectCounted(before, after, "LIST.COM", 1);
  ExpectCallerRose(before, after, "Alice Caller", 2, 2147483647 / 1024);
  ExpectClean();
}

TEST_F(DownloadFlowTest, AMissingStatusLogIsFatalAndChangesNothing) {
  WriteFile("STATUS.LOG", "the working directory's log");
  const BoardState before = State();
  ASSERT_EQ(Run("C:\\BIXFER\\NONE.LOG").exitStatus, 0);
  EXPECT_EQ(Trimmed(Screen().Row(20)), "* ERROR * Can't find STATUS.LOG - aborting. 0");
  const BoardState after = State();
  EXPECT_EQ(after.files, before.files);
  EXPECT_EQ(after.users, before.users);
  EXPECT_EQ(after.activity, before.activity);
  EXPECT_EQ(ReadFile("STATUS.LOG"), "the working directory's log") << "a fatal stop erases nothing";
  ExpectClean();
}

}  // namespace
}  // namespace tx::post
