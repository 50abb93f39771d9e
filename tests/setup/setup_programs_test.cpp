// TXSETUL and TXSETDL as the board runs them: a real pseudo-terminal as the caller's line, the
// files they leave byte for byte, and their messages on the screen dump.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frame/board_records.h"
#include "tests/callerlink/caller_line.h"
#include "tests/frame/board_fixture.h"
#include "tests/support/binary_file.h"
#include "tests/support/read_only_file.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built programs as child processes on a board made afresh for each test, then compares
// what the caller received, the files left in WORK, the configuration and the screen dump. Run
// only prepares a ProgramRun; a test starts it with RunProgram, or hands it to a Session when it
// has to answer the prompt while the program runs. Session keeps the program on a second thread,
// so files are read only after Finish has joined it. The expected texts here follow from the areas
// and levels in Board and must change with them.
const std::string kPrompt = "\r\n\r\n Save Upload's To Which Area (\"?\" For Choices)? ";
// What the caller receives for one erased character: back, overwrite with a blank, back again.
const std::string kErase = "\b \b";
// The last line has no line end, while ConfigWith expects one: the rewrite closes every line with
// CR LF. The upload line stands in the middle, so lines lost before or after it would show.
const std::string kOldConfig = "; options\r\n-B38400\r\n-UC:\\OLD\\\r\n-LC:\\STATUS.LOG";
std::string ConfigWith(const std::string& uploadDirectory) {
  return "; options\r\n-B38400\r\n-U" + uploadDirectory + "\r\n-LC:\\STATUS.LOG\r\n";
}

// Gives a column of 42 characters: "1) - General Files" has 18, gets 23 blanks and one more in
// front. In the list odd areas are padded and even ones end the line, so with 4 and 6 left out,
// areas 3, 5, 7 and 8 share one line.
std::string Padded(std::string text) {
  text.resize(41, ' ');
  return " " + text;
}
// The areas a MEMBER may choose, in the list's two columns.
const std::string kMemberList = Padded("1) - General Files") + "2) - Utilities\r\n" +
                                Padded("3) - Games") + Padded("5) - Fifth") +
                                Padded("7) - Seventh Heaven") + "8) - Eighth\r\n";
// MEMBER's accessible areas 1, 4 (an empty areaPath) and 7 (extra paths of 12, 1 and 2
// characters: the one of 1 is left out).
const std::string kMemberAccess =
    "C:\\FILES\\A1\\\r\n\r\nC:\\FILES\\SEVEN\\\r\nD:\\CD\\SEVEN\\\r\nE:\r\n";

frame::SecLevelRecord Level(const std::string& name, const std::vector<uint16_t>& upload,
                            const std::vector<uint16_t>& access) {
  frame::SecLevelRecord level;
  level.levelName = name;
  for (uint16_t a : upload) frame::AddAreaToSet(level.uploadAreas, a);
  for (uint16_t a : access) frame::AddAreaToSet(level.accessAreas, a);
  return level;
}

// Drive C: is the temporary directory: the board's files in C:\BBS\, txboard's user database
// (Alice Caller and Bob Uploader are MEMBERs) in C:\DB\, the transfer program's configuration
// C:\BIXFER\BIXFER.CFG; the programs run in C:\WORK\. Nodes 1 and 5 carry Alice Caller, node 2
// a caller the database does not know, node 123 Bob Uploader.
class SetUpPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"BBS", "DB", "BIXFER", "WORK"}) fs::create_directory(dir / sub);
    ProgramRun init;
    // The copies below need the files this run creates, so a failed init stops the test here. Of
    // the sample board only the user database is taken over; WriteBoard supplies the rest.
    init.program = std::string(TX_BIN_DIR) + "/txboard";
    init.arguments = {"init", dir / "sample"};
    ASSERT_EQ(RunProgram(init).exitStatus, 0);
    for (const char* extension : {".DAT", ".IX", ".DIA"}) {
      fs::copy_file(dir / (std::string("sample/DB/ALLUSERS") + extension),
                    dir / (std::string("DB/ALLUSERS") + extension));
    }
    WriteBoard(dir / "BBS", Board());
    ASSERT_TRUE(WriteBinaryFile(config, kOldConfig));
  }

  static BoardFixture Board() {
    BoardFixture board = SampleBoard("C:\\BBS\\");
    // Must agree with the number of areas added below: it is the upper limit for an answer, which
    // is why the dialogue uses 10 as the first number out of range.
    board.makewild.areaCount = 9;
    board.makewild.userTailCount = 10;  // txboard's user records
    // The index is the node number, so node 123 needs 124 entries; nodes given no name below keep
    // a default record.
    board.nodes.assign(124, frame::NodeInfoRecord{});
    board.nodes[1].callerName = board.nodes[5].callerName = "Alice Caller";
    board.nodes[2].callerName = "Nobody Known";
    board.nodes[123].callerName = "Bob Uploader";
    const char* const names[] = {"General Files", "Utilities", "Games",  "Empty Path", "Fifth",
                                 "Sixth",         "Seventh Heaven",      "Eighth",     "Ninth"};
    board.areas.clear();
    for (int a = 1; a <= 9; ++a) {
      frame::FileAreaRecord area;
      area.areaName = names[a - 1];
      area.areaPath = "C:\\FILES\\A" + std::to_string(a) + "\\";
      board.areas.push_back(area);
    }
    // The vector counts from 0 and areas from 1: index 3 is area 4, index 6 is area 7.
    board.areas[3].areaPath = "";
    board.areas[6].areaPath = "C:\\FILES\\SEVEN\\";
    board.areas[6].extraPath1 = "D:\\CD\\SEVEN\\";
    board.areas[6].extraPath2 = "Y";
    board.areas[6].extraPath3 = "E:";
    // MEMBER's two sets differ on purpose of the checks: area 8 takes uploads but is not
    // accessible, area 4 is accessible but takes none. A program that used one set for the other
    // would produce a wrong list or access file.
    board.levels = {Level("NEW", {}, {}), Level("MEMBER", {1, 2, 3, 5, 7, 8}, {1, 4, 7}),
                    Level("SYSOP", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3})};
    return board;
  }

  // Starts nothing; the caller may still change the result, as some tests do with the arguments or
  // the working directory. The defaults are node 1 and port 1, and port 1 needs a TX_COM1 entry,
  // which Session adds.
  ProgramRun Run(const std::string& program, const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> environment = {
        {"TX_DRIVE_C", dir.path().string()}, {"HOMEPATH", "C:\\BBS\\"},
        {"WCNODEID", "1"},                   {"WCPORTID", "1"},
        {"TX_SCREEN_DUMP", dump}};
    // An entry in `extra` replaces the default of the same name, so {"WCPORTID", "0"} turns the
    // port off and leaves the rest alone.
    for (const auto& [name, value] : extra) environment[name] = value;
    // A test may run several programs; without this, a run that wrote no dump would be judged by
    // the screen of the one before.
    fs::remove(dump);
    ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/" + program;
    run.arguments = {"C:\\BIXFER\\BIXFER.CFG"};
    run.environment.assign(environment.begin(), environment.end());
    run.workingDirectory = dir / "WORK";
    return run;
  }

  std::string Work(const std::string& name) { return ReadBinaryFile(dir / ("WORK/" + name)); }

  // `message` behind "* ERROR * " on row 20.
  void ExpectFatal(const std::string& message) {
    const ScreenDump screen = ReadScreenDump(dump);
    EXPECT_EQ(screen.TextAt(20, 1, 10), "* ERROR * ");
    // Compares one column more than the message has and expects a blank there, so a message ending
    // in 0 does not match a longer number that begins with 0.
    EXPECT_EQ(screen.TextAt(20, 11, static_cast<int>(message.size()) + 1), message + " ");
  }

  // Must stay the first member: config and dump are built from it, and members are initialized in
  // the order of their declaration.
  TempDir dir;
  std::string config = dir / "BIXFER/BIXFER.CFG";
  std::string dump = dir / "screen.txt";
};

// TXSETUL on a pseudo-terminal, its run on a thread of its own while the test is the caller.
class Session {
 public:
  // Keeps a reference to the caller, so the PtyCaller has to be declared before the Session and
  // thus outlive it.
  Session(PtyCaller& caller, ProgramRun run) : caller_(caller) {
    run.environment.emplace_back("TX_COM1", caller.slavePath());
    // Started in the body, not in an initializer: result_ is declared after thread_ and would not
    // exist yet when the thread stores into it. The lambda holds its own copy of run.
    thread_ = std::thread([this, run] { result_ = RunProgram(run); });
  }
  // Covers a test that leaves early through a failed ASSERT: destroying a thread that was not
  // joined would terminate the whole test program.
  ~Session() { Finish(); }

  // The caller receives exactly `bytes` next.
  void Expect(const std::string& bytes, const std::string& step) {
    // Takes no more than the expected length, so surplus output is not noticed here but shifts the
    // next expectation or turns up in a final ReceiveAll.
    EXPECT_EQ(caller_.Receive(bytes.size()), bytes) << step;
  }
  // The join makes result_ readable, since the other thread writes it. Later calls, the
  // destructor's included, find nothing to join and return the same result.
  const ProgramResult& Finish() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  PtyCaller& caller_;
  std::thread thread_;
  ProgramResult result_;
};

TEST_F(SetUpPrograms, TxsetulDialogueByteForByte) {
  PtyCaller caller;
  Session session(caller, Run("txsetul", {}));
  session.Expect(kPrompt, "the prompt");
  caller.Type("?");
  session.Expect("?\r\n" + kMemberList + kPrompt, "\"?\" lists at once, then the prompt");
  caller.Type("6\r");
  session.Expect("6" + kPrompt, "area 6 is no upload area: the prompt again");
  // An answer outside 1 to 9 brings no new prompt and stays in the field, so each of these steps
  // has to erase its own characters before the next one types.
  caller.Type("0\r\x7f");
  session.Expect("0" + kErase, "Enter on 0 does nothing");
  caller.Type("10\r\b\b");
  session.Expect("10" + kErase + kErase, "Enter above the area count does nothing");
  // Three erasures are expected from two 0x7F and one 0x1C: the last works as an erase key too,
  // like the backspace in the step before.
  caller.Type("abc\r\x7f\x7f\x1c");
  session.Expect("abc" + kErase + kErase + kErase, "Enter on letters does nothing");
  // "?" asks for the list only as the first character of an answer; behind a digit it is stored
  // and echoed like any other.
  caller.Type("7?\x7f\x7f");
  session.Expect("7?" + kErase + kErase, "a digit and a question mark list nothing");
  // Six characters and six erase keys give five echoes and five erasures: the field holds five,
  // and erasing an empty field sends nothing.
  caller.Type("123456\x7f\x7f\x7f\x7f\x7f\x7f");
  session.Expect("12345" + kErase + kErase + kErase + kErase + kErase,
                 "a sixth character is neither echoed nor stored");
  caller.Type("7\r");
  session.Expect("7", "Enter is not echoed");
  const ProgramResult& result = session.Finish();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(caller.ReceiveAll(std::chrono::milliseconds(50)), "");
  // The area is stored in two bytes, low byte first. The length is given because the second byte
  // is a zero, at which a plain literal would end.
  EXPECT_EQ(Work("TARNX.001"), std::string("\x07\x00", 2));
  EXPECT_EQ(Work("TXACCESS.001"), kMemberAccess);
  EXPECT_EQ(ReadBinaryFile(config), ConfigWith("C:\\FILES\\SEVEN\\"));
}

TEST_F(SetUpPrograms, TxsetulAnswersAcceptedAsTheConversionSays) {
  const struct {
    const char* typed;
    std::string echoed;
    // Most rows are other spellings of 7, so 7 and its directory are the defaults; only the row
    // for area 8 names its own.
    char area = 7;
    std::string areaPath = "C:\\FILES\\SEVEN\\";
  } cases[] = {
      {"$7\r", "$7"},
      {" 7 \r", " 7 "},
      {"+7\r", "+7"},
      {"0007\r", "0007"},
      // Typed ahead in one burst: 6 and 9 are refused, each bringing the prompt back.
      {"6\r9\r7\r", "6" + kPrompt + "9" + kPrompt + "7"},
      // Area 8 is no accessible area: the list of those reads area 7 after the choice, and the
      // upload line must still name area 8's directory.
      {"$8\r", "$8", 8, "C:\\FILES\\A8\\"},
  };
  for (const auto& c : cases) {
    PtyCaller caller;
    Session session(caller, Run("txsetul", {}));
    session.Expect(kPrompt, c.typed);
    caller.Type(c.typed);
    session.Expect(c.echoed, c.typed);
    EXPECT_EQ(session.Finish().exitStatus, 0) << c.typed;
    EXPECT_EQ(Work("TARNX.001"), std::string({c.area, '\0'})) << c.typed;
    // The configuration is not reset between rows: from the second on, the program rewrites its
    // own earlier result, and neither a second upload line nor an extra line end may appear.
    EXPECT_EQ(ReadBinaryFile(config), ConfigWith(c.areaPath)) << c.typed;
  }
}

// What reaches the caller up to and with the next prompt (empty when none comes).
std::string ReceiveThroughPrompt(PtyCaller& caller) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (received.find(kPrompt) == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    // Reads byte by byte to stop right behind the prompt and leave later output on the line. Each
    // wait is short, so a silent program is given up soon after the ten seconds.
    received += caller.Receive(1, std::chrono::milliseconds(100));
  }
  return received.find(kPrompt) == std::string::npos ? std::string() : received;
}

TEST_F(SetUpPrograms, TxsetulTakesAnyByteValueWithoutAcceptingAnArea) {
  PtyCaller caller;
  Session session(caller, Run("txsetul", {}));
  session.Expect(kPrompt, "the prompt");
  // Every byte but Enter and "?", in three parts; each part ends by erasing the answer and
  // asking for the list, so the prompt that follows shows the part was taken whole. A part
  // stays within the receive ring, so no key is lost.
  std::string bytes;
  // An int counter, because one of a single byte would never reach 256. Leaving out two values
  // makes 254 bytes, sent as 85, 85 and 84.
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != '?') bytes += static_cast<char>(b);
  }
  for (std::size_t at = 0; at < bytes.size(); at += 85) {
    // Five erase keys empty even a full field, and on a shorter one the surplus does nothing, so
    // the "?" comes first in the answer and brings the list.
    caller.Type(bytes.substr(at, 85) + "\x7f\x7f\x7f\x7f\x7f?");
    const std::string received = ReceiveThroughPrompt(caller);
    ASSERT_NE(received, "") << "the part from byte " << at << " brought the prompt back";
    EXPECT_EQ(received.find(kPrompt), received.size() - kPrompt.size()) << "one prompt only";
    EXPECT_NE(received.find("?\r\n" + kMemberList), std::string::npos);
  }
  caller.Type("7\r");
  session.Expect("7", "the answer");
  EXPECT_EQ(session.Finish().exitStatus, 0);
  EXPECT_EQ(Work("TARNX.001"), std::string("\x07\x00", 2));
}

TEST_F(SetUpPrograms, TxsetulAnswersEveryKeyOfABurstLongerThanTheReceiveRing) {
  // 130 "?" and the area in one write, typed while the program pauses after its prompt: each
  // "?" lists the areas, and the answer that follows them is still there to choose area 7.
  PtyCaller caller;
  Session session(caller, Run("txsetul", {}));
  session.Expect(kPrompt, "the prompt");
  caller.Type(std::string(130, '?') + "7\r");
  std::string lists;
  for (int i = 0; i < 130; ++i) lists += "?\r\n" + kMemberList + kPrompt;
  // The program pauses 100 ms after each prompt: 13 s for the lists.
  const std::string received = caller.Receive(lists.size() + 1, std::chrono::seconds(25));
  size_t listed = 0;
  for (size_t at = received.find(kMemberList); at != std::string::npos;
       at = received.find(kMemberList, at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, 130u);
  EXPECT_TRUE(received == lists + "7") << "the answer after the lists";
  const ProgramResult& result = session.Finish();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(Work("TARNX.001"), std::string("\x07\x00", 2));
}

TEST_F(SetUpPrograms, TxsetulHangUpBeforeAnAnswerChoosesNoArea) {
  PtyCaller caller;
  Session session(caller, Run("txsetul", {}));
  session.Expect(kPrompt, "the prompt");
  caller.Type("7");  // typed, never entered
  // Waiting for the echo makes sure the program has taken the 7 before the line drops; otherwise
  // the hang-up could come first and the case would not be tested.
  session.Expect("7", "the echo");
  caller.HangUp();
  EXPECT_EQ(session.Finish().exitStatus, 0);
  // Area 0, which the upload post-processor takes for no valid area; uploads, if any, go to
  // the directory the transfer runs in, no area's.
  EXPECT_EQ(Work("TARNX.001"), std::string("\x00\x00", 2));
  EXPECT_EQ(Work("TXACCESS.001"), kMemberAccess);
  EXPECT_EQ(ReadBinaryFile(config), ConfigWith("C:\\WORK\\"));

  // A file the transfer then brought in goes into no area: the upload post-processor adds none.
  ASSERT_TRUE(WriteBinaryFile(dir / "WORK/GAME.ZIP", "a game"));
  // The line is laid out by column: "H" in column 1, "6" in column 20 and the path from column 51,
  // as 1 + 18 + 1 + 30 characters stand before it.
  ASSERT_TRUE(WriteBinaryFile(dir / "BIXFER/STATUS.LOG",
                              "H" + std::string(18, ' ') + "6" + std::string(30, ' ') +
                                  "C:\\WORK\\GAME.ZIP 0 0\r\n"));
  // Runs on the same node and in the same directory as txsetul did, so the TARNX.001 with area 0
  // is still there for it.
  ProgramRun upload = Run("txpostul", {{"WCPORTID", "0"}});
  upload.arguments = {"C:\\BIXFER\\STATUS.LOG"};
  EXPECT_EQ(RunProgram(upload).exitStatus, 0);
  ProgramRun files;
  files.program = std::string(TX_BIN_DIR) + "/txdb";
  files.arguments = {"files", dir / "DB/ALLFILES"};
  const ProgramResult listed = RunProgram(files);
  // Without this check a listing that failed would pass too, since its output would not name the
  // file either.
  EXPECT_EQ(listed.exitStatus, 0) << listed.standardError;
  EXPECT_EQ(listed.standardOutput.find("GAME.ZIP"), std::string::npos) << listed.standardOutput;
}

TEST_F(SetUpPrograms, TxsetulNeverHandsOnAnAreaPathHoldingAZero) {
  // The chosen area 7's path, its first further path and area 1's path, each with a 0 counted
  // in its length or with a length byte past its text: the transfer program would end them at
  // the 0, and the caller's uploads would land where TXPOSTUL never looks.
  for (const bool pastText : {false, true}) {
    SCOPED_TRACE(pastText ? "a length past the text" : "a 0 inside");
    const auto broken = [&](const std::string& text) {
      return pastText ? text + std::string(67 - text.size(), '\0') : text + '\0' + "X";
    };
    BoardFixture board = Board();
    board.areas[0].areaPath = broken("C:\\FILES\\A1\\");
    board.areas[6].areaPath = broken("C:\\FILES\\SEVEN\\");
    board.areas[6].extraPath1 = broken("D:\\CD\\SEVEN\\");
    WriteBoard(dir / "BBS", board);
    ASSERT_TRUE(WriteBinaryFile(config, kOldConfig));
    PtyCaller caller;
    Session session(caller, Run("txsetul", {}));
    session.Expect(kPrompt, "the prompt");
    caller.Type("7\r");
    session.Expect("7", "the answer");
    const ProgramResult& result = session.Finish();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // As on a lost carrier: no area, the upload line at the working directory.
    EXPECT_EQ(Work("TARNX.001"), std::string("\x00\x00", 2));
    EXPECT_EQ(ReadBinaryFile(config), ConfigWith("C:\\WORK\\"));
    // Area 4's empty path and area 7's "E:" are all that is left of the list.
    EXPECT_EQ(Work("TXACCESS.001"), "\r\nE:\r\n");
    const std::string zero = "\\0...: path not found: it holds a byte 0 (a length byte "
                             "reaching past its text); ";
    const std::string left = "left out of TXACCESS.001\n";
    EXPECT_EQ(result.standardError,
              "FILEAREA.DAT, area 7: C:\\FILES\\SEVEN\\" + zero + "no upload area is chosen\n" +
                  "FILEAREA.DAT, area 1: C:\\FILES\\A1\\" + zero + left +
                  "FILEAREA.DAT, area 7: C:\\FILES\\SEVEN\\" + zero + left +
                  "FILEAREA.DAT, area 7: D:\\CD\\SEVEN\\" + zero + left);
  }
}

TEST_F(SetUpPrograms, TxsetulWithoutAPortEndsThePromptAtOnceOnEveryNode) {
  for (const char* node : {"5", "123"}) {
    // File extensions carry the node as three digits: 5 becomes 005, while 123 is used as it is.
    // Only one-digit and three-digit nodes are handled here.
    const std::string extension = std::string(node).size() == 1 ? "00" + std::string(node) : node;
    // Both rounds expect the same configuration, so without the reset the second would pass even
    // if its program wrote nothing.
    ASSERT_TRUE(WriteBinaryFile(config, kOldConfig));
    const ProgramResult result = RunProgram(Run("txsetul", {{"WCNODEID", node},
                                                            {"WCPORTID", "0"}}));
    EXPECT_EQ(result.exitStatus, 0) << node << result.standardError;
    // The two line ends that open the prompt move it to row 3, so they are cut off; the remaining
    // text is 48 characters long.
    EXPECT_EQ(ReadScreenDump(dump).TextAt(3, 1, 48), kPrompt.substr(4)) << node;
    EXPECT_EQ(Work("TARNX." + extension), std::string("\x00\x00", 2)) << node;
    EXPECT_EQ(Work("TXACCESS." + extension), kMemberAccess) << node;
    EXPECT_EQ(ReadBinaryFile(config), ConfigWith("C:\\WORK\\")) << node;
  }
}

TEST_F(SetUpPrograms, TxsetulCallerUnknownToTheDatabaseHasNoRights) {
  PtyCaller caller;
  Session session(caller, Run("txsetul", {{"WCNODEID", "2"}}));
  session.Expect(kPrompt, "the prompt");
  caller.Type("?");
  // With no area to show, only the line end after the echoed "?" is left of the list.
  session.Expect("?\r\n" + kPrompt, "an empty list");
  caller.Type("1\r");
  session.Expect("1" + kPrompt, "area 1 refused");
  caller.HangUp();
  EXPECT_EQ(session.Finish().exitStatus, 0);
  EXPECT_EQ(Work("TARNX.002"), std::string("\x00\x00", 2));
  EXPECT_EQ(Work("TXACCESS.002"), "");
  EXPECT_EQ(ReadBinaryFile(config), ConfigWith("C:\\WORK\\"));
}

TEST_F(SetUpPrograms, TxsetdlPointsTheUploadLineAtTheCurrentDirectory) {
  TempDir outside;
  // This directory lies inside drive C:'s own, so it could be named through either drive; the
  // expected D: paths show that the closer mapping wins.
  fs::create_directories(dir / "DDRIVE/SUB");
  const struct {
    const char* what;
    std::string workingDirectory;
    std::string uploadDirectory;
  } cases[] = {
      {"a directory of drive C:", dir / "WORK", "C:\\WORK\\"},
      {"the root of drive C:", dir.path().string(), "C:\\\\"},
      {"a directory of mapped drive D:", dir / "DDRIVE/SUB", "D:\\SUB\\"},
      {"the root of mapped drive D:", dir / "DDRIVE", "D:\\\\"},
      {"a host directory outside every mapping: its host path", outside.path().string(),
       outside.path().string() + "\\"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteBinaryFile(config, kOldConfig));
    PtyCaller caller;
    ProgramRun run = Run("txsetdl", {{"TX_COM1", caller.slavePath()},
                                     {"TX_DRIVE_D", dir / "DDRIVE"}});
    run.workingDirectory = c.workingDirectory;
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.exitStatus, 0) << c.what << result.standardError;
    EXPECT_EQ(ReadBinaryFile(config), ConfigWith(c.uploadDirectory)) << c.what;
    EXPECT_EQ(caller.ReceiveAll(std::chrono::milliseconds(100)),
              "Start BiXfer Dual Transfer On Your End Now! ")
        << c.what;
  }
  // Only an existing upload line is replaced; a configuration without one has to come out
  // unchanged.
  WriteBinaryFile(config, "-B38400\r\n");
  EXPECT_EQ(RunProgram(Run("txsetdl", {{"WCPORTID", "0"}})).exitStatus, 0);
  EXPECT_EQ(ReadBinaryFile(config), "-B38400\r\n") << "no upload line is added";
}

TEST_F(SetUpPrograms, MissingFilesGetEachProgramsMessage) {
  const struct {
    const char* program;
    const char* missing;
    const char* message;
  } cases[] = {
      {"txsetul", "BIXFER/BIXFER.CFG", "Can't find BIXFER Cfg file - aborting.0"},
      {"txsetdl", "BIXFER/BIXFER.CFG", "Can not locate BIXFER.CFG file - exiting!  0"},
      {"txsetul", "BBS/SECLEVEL.DAT", "Can't find SECLEVEL.DAT - aborting. 0"},
      {"txsetdl", "BBS/SECLEVEL.DAT", "Can not locate SECLEVEL.DAT - exiting!  0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " without " + c.missing);
    // The round before removed a board file or the configuration, so both are written anew and
    // just one file is missing at a time.
    WriteBoard(dir / "BBS", Board());
    ASSERT_TRUE(WriteBinaryFile(config, kOldConfig));
    fs::remove(dir / c.missing);
    // Removed so that the check at the end of the round speaks of this run alone, not of a file an
    // earlier one left.
    fs::remove(dir / "WORK/TARNX.001");
    PtyCaller caller;
    const ProgramResult result =
        RunProgram(Run(c.program, {{"WCPORTID", "0"}, {"TX_COM1", caller.slavePath()}}));
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    ExpectFatal(c.message);
    // Holds for both kinds of row: the configuration is either the missing file, which must not be
    // created with other contents, or must be untouched.
    EXPECT_TRUE(!fs::exists(config) || ReadBinaryFile(config) == kOldConfig);
    EXPECT_EQ(caller.ReceiveAll(std::chrono::milliseconds(20)), "") << "no closing line";
    if (std::string(c.missing) == "BBS/SECLEVEL.DAT") {
      EXPECT_FALSE(fs::exists(dir / "WORK/TARNX.001")) << "the stop comes before the prompt";
    }
  }
}

TEST_F(SetUpPrograms, AReadOnlyConfigurationStopsWithItsErrorAndStaysAsItWas) {
  for (const char* program : {"txsetul", "txsetdl"}) {
    ASSERT_TRUE(WriteBinaryFile(config, kOldConfig));
    // Lives for one round only, as the next one has to write the configuration again.
    ReadOnlyFile readOnly(config);
    // Root may write despite the file's mode, and then the error under test cannot occur, so the
    // test is skipped, not failed.
    if (!readOnly.readOnly()) GTEST_SKIP() << "no way to make a file read-only for root here";
    const ProgramResult result = RunProgram(Run(program, {{"WCPORTID", "0"}}));
    // Unlike a missing file, which ends with status 0 and a message on the screen, a refused write
    // ends with the error number as exit status and a text on standard error.
    EXPECT_EQ(result.exitStatus, 5) << program;
    EXPECT_NE(result.standardError.find("Runtime error 5"), std::string::npos) << program;
    EXPECT_EQ(ReadBinaryFile(config), kOldConfig) << program;
    EXPECT_EQ(fs::directory_iterator(dir / "BIXFER")->path().filename(), "BIXFER.CFG");
  }
}

}  // namespace
}  // namespace tx::testing
