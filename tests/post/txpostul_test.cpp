// TXPOSTUL end to end: the real program on the sample board, a pseudo-terminal as the caller's
// line, the scan batch a script of the sysop's, the results read back with txdb.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <tuple>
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

uint16_t Flags(const bbsdb::FileRecord& record) {
  return bbsdb::GetU16(record.image, bbsdb::kFileFlags);
}

class Txpostul : public UploadBoardTest {
 protected:
  // A PATH of the ":"-separated directories `relative`, each in the board (an empty one stays
  // empty: the working directory).
  std::string PathUnder(const std::string& relative) const {
    std::string path;
    for (size_t start = 0; start <= relative.size();) {
      size_t end = std::min(relative.find(':', start), relative.size());
      if (start > 0) path += ':';
      if (end > start) path += Path(relative.substr(start, end - start));
      start = end + 1;
    }
    return path;
  }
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
  WriteLog({Upload("game.zip"), StatusLine('h', "C:\\FILES\\GENERAL\\RULES.TXT"),
                  Upload("README.TXT"), Upload("TOOL.ZIP")});
  WriteScript("TOOLS/SCANFILE.BAT", kMarkingBatch);
  SetTimeMark(2, 46000, 86000);
  const uint16_t today = bbsdb::Today();
  PtyCaller caller;
  auto run = StartOnLine(caller);

  // GAME.ZIP: a key before Enter is no answer; Enter on "nice" and on "nice " (5 characters) is
  // ignored; the three erase keys each rub out one character; a control key is ignored; the
  // trailing blanks are not stored.
  Expect(caller, kWaitText);
  caller.Type("x\r");
  Expect(caller, kBoxText);
  caller.Type("nice\r \rfilex\x08\x1c\x7f");
  Expect(caller, "nice filex\b \b\b \b\b \b");
  caller.Type("le  \x01\r");
  Expect(caller, "le  ");
  // README.TXT, already in the database.
  Expect(caller, kWaitText);
  caller.Type("\r");
  Expect(caller, kBoxText);
  caller.Type("the readme\r");
  Expect(caller, "the readme");
  // TOOL.ZIP: the 61st character is neither echoed nor stored.
  const std::string sixty = "A tool of sixty characters, typed to the very end of the box!";
  ASSERT_EQ(sixty.size(), 61u);
  Expect(caller, kWaitText);
  caller.Type("\r");
  Expect(caller, kBoxText);
  caller.Type(sixty + "\r");
  Expect(caller, sixty.substr(0, 60));
  Expect(caller, kClosing);
  const testing::ProgramResult result = run.get();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(caller.ReceiveAll(std::chrono::milliseconds(100)), "") << "after the closing texts";

  int32_t game = 0, tool = 0, readme = 0;
  const bbsdb::FileRecord gameRecord = StoredFile("GAME.ZIP", game);
  const bbsdb::FileRecord toolRecord = StoredFile("TOOL.ZIP", tool);
  ASSERT_FALSE(gameRecord.image.empty());
  ASSERT_FALSE(toolRecord.image.empty());
  const std::vector<uint8_t>& g = gameRecord.image;
  EXPECT_EQ(bbsdb::GetU16(g, bbsdb::kFileAttachLength), 0);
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
  EXPECT_EQ(KeysOfRecord(game), ExpectedKeys(gameRecord));
  EXPECT_EQ(KeysOfRecord(tool), ExpectedKeys(toolRecord));
  EXPECT_EQ(KeysOfRecord(game).size(), 5u);
  // The README.TXT of the sample board, untouched.
  EXPECT_EQ(bbsdb::GetI32(StoredFile("README.TXT", readme).image, bbsdb::kFileSize), 1480);
  EXPECT_NE(FileListing().find("TOOL.ZIP         3        1500"),
            std::string::npos);
  ExpectDatabasesClean();

  // The batch got each file's host path; its marker is gone.
  const std::string up = Path("FILES/UPLOADS/");
  const std::string batch = Path("TOOLS/SCANFILE.BAT");
  EXPECT_EQ(ScanCalls(Path("SCAN.ARGS")),
            (std::vector<std::vector<std::string>>{{batch, up + "GAME.ZIP"},
                                                   {batch, up + "README.TXT"},
                                                   {batch, up + "TOOL.ZIP"}}));
  EXPECT_FALSE(fs::exists(Path("SCANFILE.BAD")));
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
  const testing::ScreenDump screen = Screen(2);
  EXPECT_EQ(screen.TextAt(12, 1, 14), "File: TOOL.ZIP");
  EXPECT_EQ(screen.TextAt(12, 20, 21), "Added To The DataBase");
}


// A batch (or interpreter) that only records its words.
const std::string kRecorder =
    "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" >> SCAN.ARGS; printf '\\n' >> SCAN.ARGS\n";

TEST_F(Txpostul, TheScanChildGetsItsExactWordsInBothForms) {
  struct Case {
    const char* what;
    const char* comspec;     // nullptr: unset
    const char* batchDir;    // where SCANFILE.BAT lies, in the board
    const char* pathDir;     // PATH, of directories in the board
    bool binaryInBatchDir;   // txpostul runs from a copy in batchDir
  };
  const Case cases[] = {
      {"interpreter of COMSPEC", "C:\\TOOLS\\CMD", "TOOLS", "TOOLS", false},
      {"batch found on PATH", nullptr, "TOOLS", "FILES/UPLOADS::TOOLS", false},
      {"batch in the program's own directory", nullptr, "bin", "nowhere", true},
      {"COMSPEC set to nothing is not set", "", "TOOLS", "TOOLS", false},
  };
  fs::create_directories(Path("TOOLS"));
  fs::create_directories(Path("bin"));
  fs::copy_file(std::string(TX_BIN_DIR) + "/txpostul", Path("bin/txpostul"));
  WriteScript("TOOLS/CMD", kRecorder);
  PutUpload("GAME.ZIP", 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string batch = Path(std::string(c.batchDir) + "/SCANFILE.BAT");
    ASSERT_TRUE(testing::WriteBinaryFile(batch, kRecorder));
    WriteLog({Upload("GAME.ZIP")});
    std::vector<std::pair<std::string, std::string>> extra = {{"PATH", PathUnder(c.pathDir)}};
    if (c.comspec) extra.emplace_back("COMSPEC", c.comspec);
    testing::ProgramRun run = TxpostulRun(2, extra);
    if (c.binaryInBatchDir) run.program = Path("bin/txpostul");
    EXPECT_EQ(testing::RunProgram(run).exitStatus, 0);

    const bool interpreter = c.comspec && *c.comspec;
    const std::vector<std::string> words =
        interpreter ? std::vector<std::string>{Path("TOOLS/CMD"), "/C", "SCANFILE",
                                               "C:\\FILES\\UPLOADS\\GAME.ZIP"}
                    : std::vector<std::string>{batch, Path("FILES/UPLOADS/GAME.ZIP")};
    EXPECT_EQ(ScanCalls(Path("SCAN.ARGS")), std::vector<std::vector<std::string>>{words});
    fs::remove(Path("SCAN.ARGS"));
    fs::remove(batch);
  }
}

TEST_F(Txpostul, ABatchACallerCouldHaveSentIsNeverRunAndOneInTheWorkingDirectoryIsNamed) {
  // What a caller sends during a download lands in the working directory; during an upload, in
  // an area's directory. A batch he planted there must never run, wherever the search meets it.
  const std::string planted = "#!/bin/sh\n: > PWNED\n";
  struct Case {
    const char* what;
    std::vector<std::string> plantedIn;  // directories in the board ("": the board's own)
    const char* sysopBatch;              // the sysop's SCANFILE.BAT, in the board; "": none
    const char* path;                    // PATH, of directories in the board
    const char* program;                 // the txpostul that runs, in the board; "": the build's
    bool named;                          // the note on standard error
  };
  const Case cases[] = {
      {"the sysop's beside the program, a planted one in the working directory", {""},
       "bin/SCANFILE.BAT", "nowhere", "bin/txpostul", true},
      {"an area's directory on PATH before the sysop's", {"FILES/UPLOADS", "FILES/GENERAL"},
       "TOOLS/SCANFILE.BAT", "FILES/UPLOADS:FILES/GENERAL:TOOLS", "", false},
      {"PATH entries that are the working directory", {""}, "", ".::FILES/..", "", true},
      {"the program itself in the working directory", {""}, "", "nowhere", "txpostul", true},
  };
  fs::copy_file(std::string(TX_BIN_DIR) + "/txpostul", Path("txpostul"));
  fs::create_directories(Path("bin"));
  fs::copy_file(std::string(TX_BIN_DIR) + "/txpostul", Path("bin/txpostul"));
  PutUpload("GAME.ZIP", 10);
  PutUpload("TOOL.ZIP", 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& directory : c.plantedIn) {
      WriteScript(directory.empty() ? "scanfile.bat" : directory + "/scanfile.bat", planted);
    }
    if (*c.sysopBatch) WriteScript(c.sysopBatch, kRecorder);
    WriteLog({Upload("GAME.ZIP"), Upload("TOOL.ZIP")});
    testing::ProgramRun run = TxpostulRun(2, {{"PATH", PathUnder(c.path)}});
    if (*c.program) run.program = Path(c.program);
    const testing::ProgramResult result = testing::RunProgram(run);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;

    EXPECT_FALSE(fs::exists(Path("PWNED")));
    const std::string up = Path("FILES/UPLOADS/");
    EXPECT_EQ(ScanCalls(Path("SCAN.ARGS")),
              *c.sysopBatch ? (std::vector<std::vector<std::string>>{
                                  {Path(c.sysopBatch), up + "GAME.ZIP"},
                                  {Path(c.sysopBatch), up + "TOOL.ZIP"}})
                            : std::vector<std::vector<std::string>>{});
    // Once a run, naming the batch, the reason and where the sysop's belongs.
    const std::string note =
        Path("scanfile.bat") +
        ": not run, a caller's transfer can write to the working directory; put the scan batch "
        "beside the program (" + fs::path(run.program).parent_path().string() +
        ") or in a directory of PATH that takes no uploads\n";
    EXPECT_EQ(result.standardError, c.named ? note : "");
    for (const std::string& directory : c.plantedIn) {
      fs::remove(Path(directory.empty() ? "scanfile.bat" : directory + "/scanfile.bat"));
    }
    if (*c.sysopBatch) fs::remove(Path(c.sysopBatch));
    fs::remove(Path("SCAN.ARGS"));
    fs::remove(Path("PWNED"));
  }
}

TEST_F(Txpostul, AFileWhoseScanASignalEndedIsAddedAsFailedWithANote) {
  // The batch is killed while it looks at TOOL.ZIP: it leaves no marker, yet never passed it.
  PutUpload("GAME.ZIP", 2048);
  PutUpload("TOOL.ZIP", 3000);
  WriteLog({Upload("GAME.ZIP"), Upload("TOOL.ZIP")});
  WriteScript("TOOLS/SCANFILE.BAT", "#!/bin/sh\ncase \"$1\" in */TOOL.ZIP) kill -KILL $$;; esac\n");
  const testing::ProgramResult result = testing::RunProgram(TxpostulRun(2));
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  int32_t number = 0;
  EXPECT_EQ(Flags(StoredFile("GAME.ZIP", number)), 0);
  EXPECT_EQ(Flags(StoredFile("TOOL.ZIP", number)), bbsdb::kFailedScanFlag);
  EXPECT_EQ(Screen(2).TextAt(20, 1, 55),
            "ERROR - SCANFILE ended by signal 9: file marked failed ");
  EXPECT_FALSE(fs::exists(Path("SCANFILE.BAD")));
  // The run's last file failed: it is taken out of the caller's count, as with a marker.
  EXPECT_EQ(Figures("Bob Uploader").uploads, 6 + 2 - 1);
  EXPECT_EQ(Figures("Bob Uploader").uploadKb, 412 + 4);
  ExpectDatabasesClean();
}

TEST_F(Txpostul, WithoutASerialConnectionTheFilesAreStillAddedAndLogged) {
  // A marker left over from an earlier run, and no batch: it marks the first file only.
  WriteFile("SCANFILE.BAD", "");
  PutUpload("GAME.ZIP", 2048);
  PutUpload("TOOL.ZIP", 1024);
  WriteLog({Upload("GAME.ZIP"), Upload("TOOL.ZIP")});
  const testing::ProgramResult result = testing::RunProgram(TxpostulRun(2));
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  int32_t number = 0;
  const bbsdb::FileRecord game = StoredFile("GAME.ZIP", number);
  const bbsdb::FileRecord tool = StoredFile("TOOL.ZIP", number);
  EXPECT_EQ(Description(game), "Description Not Available");
  EXPECT_EQ(Description(tool), "Description Not Available");
  EXPECT_EQ(Flags(game), bbsdb::kFailedScanFlag);
  EXPECT_EQ(Flags(tool), 0);
  EXPECT_FALSE(fs::exists(Path("SCANFILE.BAD")));
  EXPECT_EQ(ActivityLines(2),
            (std::vector<std::string>{
                "      * File [GAME.ZIP] UPLOADED via BiXfer into New Uploads",
                "      - Desc: Description Not Available",
                "      * File [TOOL.ZIP] UPLOADED via BiXfer into New Uploads",
                "      - Desc: Description Not Available"}));
  // The failed file was not the last: both count.
  EXPECT_EQ(Figures("Bob Uploader").uploads, 6 + 2);
  EXPECT_EQ(Figures("Bob Uploader").uploadKb, 412 + 3);
  const testing::ScreenDump screen = Screen(2);
  EXPECT_EQ(screen.TextAt(10, 1, 24), "Processing: Bob Uploader");
  EXPECT_EQ(screen.TextAt(12, 1, 40), "File: TOOL.ZIP     Added To The DataBase");
  EXPECT_EQ(screen.TextAt(15, 1, 18), "User: Bob Uploader");
  EXPECT_EQ(screen.TextAt(16, 1, 21), "U/Load stats updated.");
  ExpectDatabasesClean();
}

TEST_F(Txpostul, ACallerWhoHangsUpLosesTheTextsButNotTheUploads) {
  struct Case {
    const char* what;
    bool duringPrompt;  // else during the "Press ENTER" wait
  };
  for (const Case c : {Case{"during the wait", false}, Case{"during the prompt", true}}) {
    SCOPED_TRACE(c.what);
    NewUploadBoard();
    PutUpload("GAME.ZIP", 10);
    PutUpload("TOOL.ZIP", 10);
    WriteLog({Upload("GAME.ZIP"), Upload("TOOL.ZIP"), Upload("LOST.ZIP")});
    PtyCaller caller;
    auto run = StartOnLine(caller);
    Expect(caller, kWaitText);
    if (c.duringPrompt) {
      caller.Type("\r");
      Expect(caller, kBoxText);
      caller.Type("half a description");
      Expect(caller, "half a description");
    }
    caller.HangUp();
    const testing::ProgramResult result = run.get();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    for (const char* name : {"GAME.ZIP", "TOOL.ZIP", "LOST.ZIP"}) {
      int32_t number = 0;
      EXPECT_EQ(Description(StoredFile(name, number)), "Description Not Available") << name;
    }
    EXPECT_EQ(ActivityLines(2).size(), 6u);
    EXPECT_EQ(Figures("Bob Uploader").uploads, 6 + 3);
  }
}

TEST_F(Txpostul, ALinePastedInOneWriteKeepsItsEnter) {
  // 129 characters and Enter arrive at once, more than the receive ring holds: the Enter waits
  // with the host until the ring has room, and accepts the description's first 60 characters.
  PutUpload("GAME.ZIP", 10);
  WriteLog({Upload("GAME.ZIP")});
  std::string pasted;
  for (int i = 0; i < 129; ++i) pasted += static_cast<char>('A' + i % 26);
  PtyCaller caller;
  auto run = StartOnLine(caller);
  Expect(caller, kWaitText);
  caller.Type("\r");
  Expect(caller, kBoxText);
  caller.Type(pasted + "\r");
  Expect(caller, pasted.substr(0, 60) + kClosing);
  caller.HangUp();
  EXPECT_EQ(run.get().exitStatus, 0);
  int32_t number = 0;
  EXPECT_EQ(Description(StoredFile("GAME.ZIP", number)), pasted.substr(0, 60));
}

TEST_F(Txpostul, ATelnetCallersCommandsNeverReachTheDescriptions) {
  // The caller's client, as a board's telnet connection carries it: Enter as CR NUL and as
  // CR LF, a keep-alive and a window size inside a description, FFh doubled, negotiations.
  PutUpload("GAME.ZIP", 10);
  PutUpload("TOOL.ZIP", 10);
  WriteLog({Upload("GAME.ZIP"), Upload("TOOL.ZIP")});
  testing::SocketCaller caller("telnet:");
  const std::string line = "telnet:" + std::to_string(caller.programEnd());
  const testing::ProgramRun program = TxpostulRun(1, {{"WCPORTID", "1"}, {"TX_COM1", line}});
  auto run = std::async(std::launch::async, [program] { return testing::RunProgram(program); });
  auto expect = [&caller](const std::string& bytes) {
    EXPECT_EQ(caller.Receive(bytes.size()), bytes);
  };
  expect(kWaitText);
  caller.Type(std::string("\r\0", 2));
  expect(kBoxText);
  caller.Type(std::string("First\xff\xf1 file\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0 here\r\0", 28));
  expect("First file here");
  expect(kWaitText);
  caller.Type("\r\n");
  expect(kBoxText);
  caller.Type("Second\xff\xff one\xff\xfd\x01\xff\xfb\x1f\r\n");
  expect("Second one");
  expect(kClosing);
  const testing::ProgramResult result = run.get();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  int32_t number = 0;
  EXPECT_EQ(Description(StoredFile("GAME.ZIP", number)), "First file here");
  EXPECT_EQ(Description(StoredFile("TOOL.ZIP", number)), "Second one");
  EXPECT_EQ(ReadFile("ACTIVITY.001"),
            "      * File [GAME.ZIP] UPLOADED via BiXfer into New Uploads\r\n"
            "      - Desc: First file here\r\n"
            "      * File [TOOL.ZIP] UPLOADED via BiXfer into New Uploads\r\n"
            "      - Desc: Second one\r\n");
}

TEST_F(Txpostul, TheUploadAreaDecidesWhereFilesAreLookedForAndWhetherTheyAreAdded) {
  struct Case {
    const char* what;
    const char* tarnx;  // nullptr: no TARNX.002
    size_t tarnxSize;
    int exitStatus;
    // Rows, their texts from column 1 and the texts' attributes, one hex digit a cell.
    std::vector<std::tuple<int, std::string, std::string>> screen;
    const char* areaName;                             // in the activity line; nullptr: none
    bool added;                                       // GAME.ZIP in ALLFILES
  };
  const std::string notValid = "Error  LumoraDn file area assignment not valid";
  const std::string notValidColours = "cccccc7" + std::string(39, 'f');
  const std::string notAdded = "GAME.ZIP Will not be added to database";
  const std::string notAddedColours(notAdded.size(), 'f');
  const Case cases[] = {
      {"missing", nullptr, 0, 0,
       {{8, "      ERROR - TARNX.002does not exist in this directory",
         "777777" + std::string(49, 'f')}},
       nullptr, false},
      {"empty", "", 0, 100, {}, nullptr, false},
      {"one byte", "\x03", 1, 100, {}, nullptr, false},
      {"area 0", "\x00\x00", 2, 0,
       {{12, notValid, notValidColours}, {13, notAdded, notAddedColours}}, "", false},
      {"area past areaCount", "\x04\x00", 2, 0,
       {{12, notValid, notValidColours}, {13, notAdded, notAddedColours}}, "", false},
      {"area 1, only the first word read", "\x01\x00\x03\x00", 4, 0,
       {{12, "File: GAME.ZIP     Added To The DataBase",
         "eeeeeeffffffff77777" + std::string(21, 'a')}},
       "General Files", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewUploadBoard();
    PutUpload("GAME.ZIP", 600);
    fs::create_directories(Path("FILES/GENERAL"));
    WriteFile("FILES/GENERAL/GAME.ZIP", std::string(600, 'g'));
    WriteLog({Upload("GAME.ZIP")});
    fs::remove(Path("TARNX.002"));
    if (c.tarnx) WriteUploadArea(2, std::string(c.tarnx, c.tarnxSize));
    if (!c.areaName) {
      // Were a database opened, this one would stop the run with its own message.
      WriteFile("DB/ALLUSERS.DAT", "not a database");
    }
    const auto mark = TimeMark(2);
    const testing::ProgramResult result = testing::RunProgram(TxpostulRun(2));
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.standardError;
    if (c.exitStatus == 100) {
      EXPECT_EQ(result.standardError,
                "Runtime error 100\nTARNX.002: read past the end of the file\n");
    }
    const testing::ScreenDump screen = Screen(2);
    EXPECT_EQ(screen.TextAt(20, 1, 10), std::string(10, ' '));
    for (const auto& [row, text, colours] : c.screen) {
      EXPECT_EQ(screen.TextAt(row, 1, static_cast<int>(text.size())), text) << row;
      std::string shown;
      for (int column = 1; column <= static_cast<int>(colours.size()); ++column) {
        shown += "0123456789abcdef"[screen.AttributeAt(row, column)];
      }
      EXPECT_EQ(shown, colours) << row;
    }
    if (c.areaName) {
      EXPECT_EQ(ActivityLines(2),
                (std::vector<std::string>{
                    "      * File [GAME.ZIP] UPLOADED via BiXfer into " + std::string(c.areaName),
                    "      - Desc: Description Not Available"}));
      int32_t number = 0;
      EXPECT_EQ(StoredFile("GAME.ZIP", number).image.empty(), !c.added);
      // 600 bytes at rate 100 earn 2 minutes, only for a file that was added.
      EXPECT_EQ(TimeMark(2).second, mark.second + (c.added ? 120 : 0));
      EXPECT_EQ(Figures("Bob Uploader").uploads, 6 + (c.added ? 1 : 0));
    } else {
      EXPECT_TRUE(ActivityLines(2).empty());
    }
  }
}

TEST_F(Txpostul, AMissingFileAreaFileStopsTheRunBeforeTheMarkerIsLookedAt) {
  // Even for an upload area that is not valid, FILEAREA.DAT is opened before the file's scan
  // step: its loss stops the run there, and an earlier run's marker waits for the next run.
  WriteUploadArea(2, std::string("\x00\x00", 2));
  fs::remove(Path("FILEAREA.DAT"));
  WriteFile("SCANFILE.BAD", "");
  PutUpload("GAME.ZIP", 10);
  WriteLog({Upload("GAME.ZIP")});
  EXPECT_EQ(testing::RunProgram(TxpostulRun(2)).exitStatus, 0);
  EXPECT_EQ(Screen(2).TextAt(20, 1, 47), "* ERROR * Can't find FILEAREA.DAT - aborting. 0");
  EXPECT_TRUE(fs::exists(Path("SCANFILE.BAD")));
  EXPECT_TRUE(ActivityLines(2).empty());
}

TEST_F(Txpostul, AFileAlreadyInTheDatabaseIsNeitherAddedNorCountedNorCredited) {
  PutUpload("README.TXT", 3000);
  WriteLog({Upload("README.TXT")});
  const auto mark = TimeMark(2);
  EXPECT_EQ(testing::RunProgram(TxpostulRun(2)).exitStatus, 0);
  const testing::ScreenDump screen = Screen(2);
  // The name at column 17, the text at column 29.
  EXPECT_EQ(screen.TextAt(12, 1, 71),
            "* ERROR * File: README.TXT   already exists, add can not be completed!!");
  int32_t number = 0;
  EXPECT_EQ(bbsdb::GetI32(StoredFile("README.TXT", number).image, bbsdb::kFileSize), 1480);
  EXPECT_EQ(TimeMark(2), mark);
  // No file counted: no statistics update at all.
  EXPECT_EQ(screen.TextAt(15, 1, 6), "      ");
  EXPECT_EQ(Figures("Bob Uploader").uploads, 6);
  EXPECT_EQ(ActivityLines(2).size(), 2u);
}

TEST_F(Txpostul, ALastFileThatFailedTheScanButWasNotAddedTakesNothingOffTheTotals) {
  // README.TXT is already in the database: it fails the scan, but it was never counted.
  PutUpload("GAME.ZIP", 2048);
  PutUpload("README.TXT", 3000);
  WriteLog({Upload("GAME.ZIP"), Upload("README.TXT")});
  WriteScript("TOOLS/SCANFILE.BAT", "#!/bin/sh\ncase \"$1\" in */README.TXT) : > SCANFILE.BAD;; esac\n");
  EXPECT_EQ(testing::RunProgram(TxpostulRun(2)).exitStatus, 0);
  EXPECT_FALSE(fs::exists(Path("SCANFILE.BAD")));
  EXPECT_EQ(Figures("Bob Uploader").uploads, 6 + 1);
  EXPECT_EQ(Figures("Bob Uploader").uploadKb, 412 + 2);
}

TEST_F(Txpostul, AFileMissingFromTheUploadDirectoryIsAddedWithoutADate) {
  fs::remove_all(Path("FILES/UPLOADS"));
  WriteLog({Upload("GONE.ZIP")});
  EXPECT_EQ(testing::RunProgram(TxpostulRun(2)).exitStatus, 0);
  // Row 12: "Added To The DataBase" over "Error  File: GONE.ZIP does not exist in the directory!".
  EXPECT_EQ(Screen(2).Row(12).substr(0, 54),
            "File: GONE.ZIPONE.ZAdded To The DataBasethe directory!");
  int32_t number = 0;
  const bbsdb::FileRecord gone = StoredFile("GONE.ZIP", number);
  ASSERT_FALSE(gone.image.empty());
  EXPECT_EQ(bbsdb::GetI32(gone.image, bbsdb::kFileSize), 0);
  EXPECT_EQ(bbsdb::GetU16(gone.image, bbsdb::kFileDate), bbsdb::kNoDate);
  EXPECT_EQ(bbsdb::GetI32(gone.image, bbsdb::kFileTime), bbsdb::kNoTime);
  EXPECT_EQ(Figures("Bob Uploader").uploads, 6 + 1);
  EXPECT_EQ(Figures("Bob Uploader").uploadKb, 412);
  ExpectDatabasesClean();
}

TEST_F(Txpostul, AnUploadAreaPathHoldingAZeroFindsNoFile) {
  // Area 3's path with a 0 counted in its length, or a length byte past its text: the host would
  // end the path at the 0, at GAME.ZIP, and TOOL.ZIP would be added and scanned as GAME.ZIP.
  const std::string text = "C:\\FILES\\UPLOADS\\GAME.ZIP";
  constexpr size_t kAreaPath = 2 * 303 + 31, kRoom = 67;
  for (const bool pastText : {false, true}) {
    SCOPED_TRACE(pastText ? "a length past the text" : "a 0 inside");
    NewUploadBoard();
    PutUpload("GAME.ZIP", 3000);
    PutUpload("TOOL.ZIP", 1500);
    std::string areas = ReadFile("FILEAREA.DAT");
    areas.replace(kAreaPath, kRoom + 1, std::string(kRoom + 1, '\0'));
    areas[kAreaPath] = static_cast<char>(pastText ? kRoom : text.size() + 2);
    areas.replace(kAreaPath + 1, text.size(), text);
    areas[kAreaPath + text.size() + 2] = 'X';
    WriteFile("FILEAREA.DAT", areas);
    WriteScript("TOOLS/SCANFILE.BAT", kRecorder);
    WriteScript("TOOLS/CMD", kRecorder);
    // Both forms of the command: the batch through /bin/sh, and the interpreter of COMSPEC.
    for (const char* comspec : {"", "C:\\TOOLS\\CMD"}) {
      WriteLog({Upload("TOOL.ZIP")});
      EXPECT_EQ(testing::RunProgram(TxpostulRun(2, {{"COMSPEC", comspec}})).exitStatus, 0);

      int32_t number = 0;
      const bbsdb::FileRecord tool = StoredFile("TOOL.ZIP", number);
      ASSERT_FALSE(tool.image.empty());
      EXPECT_EQ(bbsdb::GetI32(tool.image, bbsdb::kFileSize), 0);
      EXPECT_EQ(bbsdb::GetU16(tool.image, bbsdb::kFileDate), bbsdb::kNoDate);
      // The path cannot be handed to a child whole: none starts, GAME.ZIP is never scanned.
      EXPECT_TRUE(ScanCalls(Path("SCAN.ARGS")).empty());
      EXPECT_EQ(Screen(2).TextAt(20, 1, 24), "ERROR - Could not start ");
    }
    ExpectDatabasesClean();
  }
}

TEST_F(Txpostul, HostileNamesStayInsideTheUploadDirectoryAndNeverReachAShell) {
  // Files outside the upload directory that the names point at.
  const std::vector<std::pair<std::string, std::string>> planted = {
      {"OUTSIDE.TXT", std::string(7777, 'o')},
      {"FILES/INSIDE.TXT", std::string(5555, 'i')},
      {"SECRET", std::string(3333, 's')}};
  for (const auto& [name, bytes] : planted) {
    WriteFile(name, bytes);
  }
  const std::vector<std::string> shellNames = {";>PWNED", "$(>PWNED)", "`>PWNED`", "|>PWNED&"};
  for (const std::string& name : shellNames) PutUpload(name, 100);
  fs::create_directories(Path("FILES/UPLOADS/SUBDIR"));
  std::vector<std::string> log = {
      StatusLine('H', "C:\\BIXFER\\UP\\..\\..\\OUTSIDE.TXT"),
      StatusLine('H', "C:/FILES/INSIDE.TXT"),
      StatusLine('H', "X:..\\..\\SECRET"),
      StatusLine('H', "C:\\BIXFER\\UP\\OUT SIDE.TXT"),
      StatusLine('H', "C:\\BIXFER\\UP\\.."),
      StatusLine('H', "C:\\BIXFER\\UP\\SUBDIR"),
      std::string("\x01\xff\x00garbage\x1b[2J", 14),
      StatusLine('H', std::string(300, 'A')),
  };
  for (const std::string& name : shellNames) log.push_back(Upload(name));
  WriteLog(log);
  WriteScript("TOOLS/SCANFILE.BAT", kRecorder);
  const testing::ProgramResult result = testing::RunProgram(TxpostulRun(2));
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  // Nothing outside was read: each name was looked for in the upload directory only.
  for (const char* name : {"OUTSIDE.TXT", "INSIDE.TXT", "SECRET", "OUT", "SUBDIR", "AAAAAAAAAAAA"}) {
    int32_t number = 0;
    const bbsdb::FileRecord record = StoredFile(name, number);
    ASSERT_FALSE(record.image.empty()) << name;
    EXPECT_EQ(bbsdb::GetI32(record.image, bbsdb::kFileSize), 0) << name;
  }
  for (const std::string& name : shellNames) {
    int32_t number = 0;
    EXPECT_EQ(bbsdb::GetI32(StoredFile(name, number).image, bbsdb::kFileSize), 100) << name;
  }
  int32_t nameless = 0;
  EXPECT_TRUE(StoredFile("", nameless).image.empty());
  // Nothing outside was written, and no shell acted on a name.
  for (const auto& [name, bytes] : planted) EXPECT_EQ(ReadBinaryFile(Path(name)), bytes);
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    EXPECT_NE(entry.path().filename(), "PWNED") << entry.path();
  }
  // Every scan was of one entry of the upload directory, the name as it came.
  const std::string up = Path("FILES/UPLOADS/");
  const auto calls = ScanCalls(Path("SCAN.ARGS"));
  EXPECT_EQ(calls.size(), 6u + shellNames.size());
  for (const auto& words : calls) {
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1].substr(0, up.size()), up);
    EXPECT_EQ(words[1].find('/', up.size()), std::string::npos) << words[1];
  }
  EXPECT_EQ(calls.back()[1], up + shellNames.back());
  ExpectDatabasesClean();
}

// The k-th file of the node whose files begin with `letter`.
std::string UploadName(char letter, int k) {
  std::string name(1, letter);
  name += std::to_string(k);
  name += ".ZIP";
  return name;
}

TEST_F(Txpostul, TwoNodesUploadingAtOnceAddEveryFileOnceAndKeepBothCallersExact) {
  struct Node {
    int number;
    const char* caller;
    char letter;
    size_t unit;  // file k has k * unit bytes
  };
  const Node nodes[] = {{1, "Alice Caller", 'A', 1024}, {2, "Bob Uploader", 'B', 512}};
  constexpr int kFiles = 25;
  const UploadFigures before[] = {Figures("Alice Caller"), Figures("Bob Uploader")};
  std::vector<std::future<testing::ProgramResult>> runs;
  for (const Node& node : nodes) {
    std::vector<std::string> log;
    for (int k = 1; k <= kFiles; ++k) {
      const std::string name = UploadName(node.letter, k);
      PutUpload(name, node.unit * k);
      log.push_back(Upload(name));
    }
    const std::string logName = "STATUS" + std::to_string(node.number) + ".LOG";
    WriteLog(log, logName);
    const testing::ProgramRun run = TxpostulRun(node.number, {}, logName);
    runs.push_back(std::async(std::launch::async, [run] { return testing::RunProgram(run); }));
  }
  for (auto& run : runs) {
    const testing::ProgramResult result = run.get();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  }
  for (size_t i = 0; i < 2; ++i) {
    const Node& node = nodes[i];
    SCOPED_TRACE(node.caller);
    for (int k = 1; k <= kFiles; ++k) {
      int32_t number = 0;
      const std::string name = UploadName(node.letter, k);
      const bbsdb::FileRecord record = StoredFile(name, number);
      EXPECT_EQ(bbsdb::GetText(record.image, bbsdb::kFileUploader, 25), node.caller) << name;
    }
    const UploadFigures after = Figures(node.caller);
    EXPECT_EQ(after.uploads, before[i].uploads + kFiles);
    EXPECT_EQ(after.uploadKb, before[i].uploadKb +
                                  static_cast<int>(node.unit * kFiles * (kFiles + 1) / 2 / 1024));
    EXPECT_EQ(ActivityLines(node.number).size(), 2u * kFiles);
  }
  // The five files of the sample board, the fifty uploads, a heading.
  const std::string files = FileListing();
  EXPECT_EQ(std::count(files.begin(), files.end(), '\n'), 1 + 5 + 2 * kFiles);
  ExpectDatabasesClean();
}

}  // namespace
}  // namespace tx::post
