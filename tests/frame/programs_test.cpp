// The four programs as the board runs them: usage screens, the fatal paths of the board's
// files, the node number's exit status and bad input, seen through the exit status, standard
// error and the screen dump.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "board_fixture.h"
#include "screen_checks.h"
#include "tests/support/binary_file.h"
#include "tests/support/read_only_file.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {
namespace {

// All loops over the four programs go through this list. Where their wording or order differs, a
// test picks the program by name or by IsPostProcessor.
const char* const kAllPrograms[] = {"txpostul", "txpostdl", "txsetul", "txsetdl"};

// With a start position of 0, rfind can match only at the very front: "txpostul" gives 0, while
// "txsetul" gives npos.
bool IsPostProcessor(const std::string& program) { return program.rfind("txpost", 0) == 0; }

// Drive C: is the temporary directory; the board lives in C:\BBS\ and runs there.
class Programs : public ::testing::Test {
 protected:
  // Runs before each test on a new temporary directory, so a test may delete, shorten or rename
  // board files freely. The directory has to be there before WriteBoard and the two helper writes
  // that follow.
  void SetUp() override {
    std::filesystem::create_directory(boardDir);
    // C:\DB\, where the post-processors create ALLUSERS and ALLFILES.
    std::filesystem::create_directory(dir / "DB");
    // Kept in the fixture so that a test can change a field, or damage files on disk, and call
    // WriteBoard again.
    board = SampleBoard("C:\\BBS\\");
    WriteBoard(boardDir, board);
    WriteUploadAreaFiles();
    std::filesystem::create_directory(dir / "BIXFER");
    std::ofstream(dir / "BIXFER/STATUS.LOG") << "";
    // "X", the set-up programs' parameter: the transfer program's configuration.
    WriteBinaryFile(boardDir + "/X", "-UC:\\OLD\\\r\n");
  }

  // A parameter with which `program` runs to its orderly end: the post-processors need a status
  // log (an empty one, away from the working directory, so no run erases it).
  static std::vector<std::string> WholeRunArguments(const std::string& program) {
    return {IsPostProcessor(program) ? "C:\\BIXFER\\STATUS.LOG" : "X"};
  }
  // TXPOSTUL reads the upload area TXSETUL left for nodes 1 and 2 before the transfer.
  void WriteUploadAreaFiles() {
    for (const char* name : {"/TARNX.001", "/TARNX.002"}) {
      // The length is given because the second byte is NUL: built from the literal alone, the
      // string would end after one byte.
      WriteBinaryFile(boardDir + name, std::string("\x01\x00", 2));
    }
  }

  // Leaving out `args` passes "X"; an explicit {} passes no parameter at all, which is how the
  // tests reach the usage screens. `extra` adds to the environment or replaces an entry of it.
  ProgramResult Run(const std::string& program, std::vector<std::string> args = {"X"},
                    std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> environment = {
        {"TX_DRIVE_C", dir.path().string()}, {"HOMEPATH", "C:\\BBS\\"},
        {"TX_SCREEN_DUMP", dumpPath}};
    // Assigning through the map replaces a default such as HOMEPATH instead of listing the name
    // twice.
    for (const auto& [name, value] : extra) environment[name] = value;
    // Without this, a run that left no dump would be judged by the screen of the run before it.
    std::filesystem::remove(dumpPath);
    ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/" + program;
    run.arguments = std::move(args);
    run.environment.assign(environment.begin(), environment.end());
    // The bare parameter "X" and an empty HOMEPATH both depend on the program starting in the
    // board's directory.
    run.workingDirectory = boardDir;
    return RunProgram(run);
  }
  ScreenDump Screen() { return ReadScreenDump(dumpPath); }
  void Shorten(const std::string& name, std::size_t size) {
    ResizeFile(boardDir + "/" + name, size);
  }
  // `message` behind "* ERROR * " on row 20, and nothing after it.
  void ExpectFatal(const std::string& program, const std::string& message) {
    // `program` only labels a failure, so a caller may pass any description. The prefix fills
    // columns 1 to 10 and the message starts at 11. "Can't find FILEAREA.DAT - aborting. 0" has 37
    // characters, fills columns 11 to 47, and column 48 must be blank. That last check catches a
    // longer number or leftover text, which a plain match of the message would let through.
    const ScreenDump screen = Screen();
    EXPECT_TRUE(HasText(screen, 20, 1, 12, "* ERROR * ")) << program;
    EXPECT_TRUE(HasText(screen, 20, 11, 15, message)) << program;
    EXPECT_EQ(screen.TextAt(20, 11 + static_cast<int>(message.size()), 1), " ") << program;
  }

  // Must stay declared before boardDir and dumpPath: members are initialised in order of
  // declaration, and both paths are built from it. The dump lies beside the board's directory, so
  // tests that empty the board leave it alone.
  TempDir dir;
  std::string boardDir = dir / "BBS";
  std::string dumpPath = dir / "screen.txt";
  BoardFixture board;
};

// One expected piece of a screen: its position, counted from 1, and the single attribute that all
// its cells must have.
struct Text {
  int row, column, attribute;
  std::string text;
};

// A set-up program's orderly end without a port: the texts it had for the caller shown locally
// (TXSETUL's prompt after two line breaks, TXSETDL's closing line), no message on row 20.
::testing::AssertionResult SetUpProgramEnded(const ScreenDump& screen,
                                             const std::string& program) {
  // Looked at first so that a fatal run reports the message on row 20 rather than just a missing
  // prompt. A dump that is not valid is turned down by HasText below.
  if (screen.TextAt(20, 1, 10) == "* ERROR * ") {
    return ::testing::AssertionFailure() << program << ": " << screen.Row(20);
  }
  if (program == "txsetul") {
    return HasText(screen, 3, 1, 7, " Save Upload's To Which Area (\"?\" For Choices)? ");
  }
  return HasText(screen, 1, 1, 7, "Start BiXfer Dual Transfer On Your End Now! ");
}

// Uses EXPECT, so one run lists every text that is wrong instead of stopping at the first.
void ExpectTexts(const ScreenDump& screen, const std::vector<Text>& texts,
                 const std::string& program) {
  for (const auto& t : texts) {
    EXPECT_TRUE(HasText(screen, t.row, t.column, t.attribute, t.text)) << program;
  }
}

// The pieces adjoin because the colour changes along a row. TXPOSTUL's `line5` has 45 characters
// and ends right before the "b" in column 46. TXPOSTDL's is one blank shorter, so column 45 goes
// unchecked there.
std::vector<Text> PostUsage(const std::string& spacedName, const std::string& line5) {
  return {{4, 1, 10, std::string(32, ' ') + spacedName + "  "},
          {5, 1, 13, line5},
          {5, 46, 15, "b"},
          {6, 1, 10, "V"},
          {7, 1, 15, "b"},
          {8, 1, 14, "C"},
          {13, 1, 12, "   ERROR! "},
          {13, 11, 14, " You must pass this program 1 parameter."},
          {14, 11, 14, " 1): "},
          {14, 16, 15, " Full path to the STATUS.LOG file."}};
}

// `last` is passed whole because the two programs put their closing hint in different places: row
// 20, column 5 for TXSETUL and row 12, column 1 for TXSETDL. `error` differs too, in its blanks
// before the dash.
std::vector<Text> SetUpUsage(const std::string& name, const std::string& spacedName,
                             const std::string& error, Text last) {
  return {{3, 25, 10, "        " + spacedName + " "},
          {4, 25, 15, "V"},
          {5, 1, 11, " Bb30 To BiXfer.Cfg Conversion Utility - "},
          {5, 42, 15, "b"},
          {10, 1, 12, error},
          {11, 1, 14, " Syntax: " + name + " [d:][path]BiXfer.Cfg"},
          last};
}

// The start-up and the orderly end, step by step as each program's step log shows them: the
// order the board's programs keep. A main whose steps drift from it fails here.
TEST_F(Programs, EachProgramTakesItsStepsInItsOrder) {
  // The lists are glued together from pieces: the two start lists have no blank at either end, and
  // each continuation brings its own leading blank. A piece without it would fuse two step names
  // and fail the comparison.
  const std::string postStart =
      "StartProgram EngineStartup StartCallerLink ClearScreen ReadHomePath ReadMakewild "
      "ReadNodeNumber ReadNodeInfo ClearScreen TakeStatusLogPath";
  const std::string setUpStart =
      "StartProgram EngineStartup StartCallerLink TakeTransferConfigPath ClearScreen "
      "ReadHomePath ReadMakewild ReadNodeNumber ReadNodeInfo OpenFileAreas";
  // Kept apart from the start lists because TXPOSTUL has ReadUploadArea between the two.
  const std::string engineAndLine = " StartEngine AllocateVarRecBuffer ReadComPort OpenCallerPort";
  const std::string leave =
      " ReleaseBuffersAndLeaveEngine DrainTransmitRing SerialClose EndProcess";
  const struct {
    const char* program;
    bool parameter;
    std::string steps;
  } cases[] = {
      {"txpostdl", true,
       postStart + engineAndLine +
           " OpenUserDatabase OpenFileDatabase ShowProcessingLine RunDownloadFlow CloseStatusLog"
           " CloseDatabases CloseConfigurationFiles EraseStatusLog" + leave},
      {"txpostul", true,
       postStart + " ReadUploadArea" + engineAndLine +
           " OpenUserDatabase OpenFileDatabase ShowProcessingLine RunUploadFlow CloseDatabases"
           " CloseConfigurationFiles" + leave},
      {"txsetdl", true,
       setUpStart + engineAndLine +
           " OpenUserDatabase LoadCallerRecord RunDownloadSetup CloseDatabases"
           " CloseConfigurationFiles SendClosingLine" + leave},
      {"txsetul", true,
       setUpStart + engineAndLine +
           " OpenUserDatabase LoadCallerRecord RunUploadSetup CloseDatabases"
           " CloseConfigurationFiles" + leave},
      // Without the parameter: a post-processor reads the node first, a set-up program no file.
      {"txpostul", false, postStart},
      {"txsetdl", false, "StartProgram EngineStartup StartCallerLink TakeTransferConfigPath"},
  };
  const std::string log = dir / "steps.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.parameter ? "" : " without its parameter"));
    // Each case must be compared with the steps of its own run only. Removing a file that is not
    // there, as in the first round, is no error.
    std::filesystem::remove(log);
    const ProgramResult result =
        Run(c.program, c.parameter ? WholeRunArguments(c.program) : std::vector<std::string>{},
            {{"TX_STEP_LOG", log}});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // The log has one step per line, so "StartProgram\nEngineStartup\n" becomes "StartProgram
    // EngineStartup " and the expected list needs a blank at its end. Comparing the whole string
    // also catches an extra, repeated or missing step.
    std::string steps = ReadBinaryFile(log);
    std::replace(steps.begin(), steps.end(), '\n', ' ');
    EXPECT_EQ(steps, c.steps + " ");
  }
}

TEST_F(Programs, UsageScreens) {
  // The texts differ between programs in blanks and wording on purpose of the comparison: each is
  // matched cell by cell, so evening them out here would make the test fail.
  const std::pair<const char*, std::vector<Text>> cases[] = {
      {"txpostul",
       PostUsage("T X P O S T U L", "  BiXfer To BB 3.xx File Conversion Utility  ")},
      {"txpostdl", PostUsage("T X P O S T D L", "  BiXfer To BB 3.xx File Conversion Utility ")},
      {"txsetul",
       SetUpUsage("TXSETUL", "T X S E T U L", " ERROR   - Invalid Number Of Parameters",
                  {20, 5, 15,
                   "      You must tell it where to update BiXfer's Configuration File"})},
      {"txsetdl", SetUpUsage("TXSETDL", "T X S E T D L", " ERROR - Invalid Number Of Parameters",
                             {12, 1, 15, " You must tell it where to update BiXfer's Cfg File"})},
  };
  for (const auto& [program, texts] : cases) {
    const ProgramResult result = Run(program, {});
    EXPECT_EQ(result.exitStatus, 0) << program << result.standardError;
    ExpectTexts(Screen(), texts, program);
  }
}

TEST_F(Programs, SetUpProgramsShowUsageBeforeReadingAnyFile) {
  // The directory itself has to come back, empty, because Run uses it as the working directory.
  // With no board file left, reaching the usage screen shows that none was needed.
  std::filesystem::remove_all(boardDir);
  std::filesystem::create_directory(boardDir);
  for (const char* program : {"txsetul", "txsetdl"}) {
    EXPECT_EQ(Run(program, {}).exitStatus, 0) << program;
    EXPECT_EQ(Screen().TextAt(10, 1, 6), " ERROR") << program;
  }
}

TEST_F(Programs, PostProcessorsReadTheBoardBeforeTheUsageScreen) {
  // The counterpart of the test above: with no parameter either, the missing file must be reported
  // in place of the usage screen.
  std::filesystem::remove(boardDir + "/MAKEWILD.DAT");
  for (const char* program : {"txpostul", "txpostdl"}) {
    EXPECT_EQ(Run(program, {}).exitStatus, 0) << program;
    ExpectFatal(program, "ERROR - MAKEWILD.DAT does not exist in this directory!0");
  }
  // Brings MAKEWILD.DAT back so that the next runs get as far as the node. The usage screen ends
  // with status 0, so 100 shows that the node is checked before the parameter.
  WriteBoard(boardDir, board);
  for (const char* program : {"txpostul", "txpostdl"}) {
    const ProgramResult result = Run(program, {}, {{"WCNODEID", "3"}});
    EXPECT_EQ(result.exitStatus, 100) << program;
  }
}

TEST_F(Programs, MissingMakewild) {
  std::filesystem::remove(boardDir + "/MAKEWILD.DAT");
  for (const char* program : kAllPrograms) {
    // A fatal message still ends with status 0, so only the screen tells this run from a good one.
    // TXSETDL has its own wording, with two blanks before the final 0.
    EXPECT_EQ(Run(program).exitStatus, 0) << program;
    ExpectFatal(program, std::string(program) == "txsetdl"
                             ? "Error MAKEWILD.DAT does not exist in this directory  0"
                             : "ERROR - MAKEWILD.DAT does not exist in this directory!0");
  }
}

TEST_F(Programs, FilesShorterThanOneRecordShowTheReadErrorLine) {
  const std::pair<const char*, const char*> files[] = {
      {"MAKEWILD.DAT", "ERROR - reading MAKEWILD.DAT - IOResult = 100"},
      {"NODEINFO.DAT", "Error - reading NODEINFO.DAT - IOResult = 100"},
  };
  for (const auto& [file, line] : files) {
    // An empty file and one cut inside its first record must give the same line.
    for (std::size_t size : {std::size_t{0}, std::size_t{10}}) {
      // Undoes the previous round's cut. MAKEWILD.DAT is read before NODEINFO.DAT, so if it stayed
      // short the NODEINFO.DAT rounds would stop too early and show the wrong line.
      WriteBoard(boardDir, board);
      Shorten(file, size);
      for (const char* program : kAllPrograms) {
        EXPECT_EQ(Run(program).exitStatus, 0) << program;
        // ExpectFatal does not fit here: this line starts in column 1 without the "* ERROR * "
        // prefix and is in one colour. The cell after it must be blank, so 100 cannot be the start
        // of a longer number.
        const ScreenDump screen = Screen();
        EXPECT_TRUE(HasText(screen, 20, 1, 15, line)) << program;
        EXPECT_EQ(screen.TextAt(20, 1 + static_cast<int>(std::string(line).size()), 1), " ");
      }
    }
  }
}

TEST_F(Programs, SetUpProgramsReadTheirFileAreas) {
  std::filesystem::remove(boardDir + "/FILEAREA.DAT");
  EXPECT_EQ(Run("txsetul").exitStatus, 0);
  ExpectFatal("txsetul", "Can't find FILEAREA.DAT - aborting. 0");
  EXPECT_EQ(Run("txsetdl").exitStatus, 0);
  ExpectFatal("txsetdl", "Can not locate FILEAREA.DAT - exiting!  0");
}

TEST_F(Programs, NodeBeyondNodeInfoEndsWithStatus100) {
  for (const char* program : kAllPrograms) {
    // "3" is the first node past the sample board's records. Text that is not a number has to end
    // the same way, not fall back to node 1.
    for (const char* node : {"3", "255", "abc", "5 "}) {
      const ProgramResult result = Run(program, {"X"}, {{"WCNODEID", node}});
      EXPECT_EQ(result.exitStatus, 100) << program << " node " << node;
      EXPECT_NE(result.standardError.find("Runtime error 100"), std::string::npos) << program;
      // The dump has to be written even when the program ends with a runtime error.
      EXPECT_TRUE(Screen().valid) << program;
    }
  }
}

TEST_F(Programs, RunsThroughToTheOrderlyEnd) {
  for (const char* program : kAllPrograms) {
    // The blank before the 2 must be skipped: the post-processors then show node 2's Bob Uploader,
    // where a run without WCNODEID shows Alice Caller. A port that is not a number must not stop
    // the run.
    const ProgramResult result = Run(program, {"X"}, {{"WCNODEID", " 2"}, {"WCPORTID", "A"}});
    EXPECT_EQ(result.exitStatus, 0) << program << result.standardError;
    const ScreenDump screen = Screen();
    if (IsPostProcessor(program)) {
      ExpectTexts(screen, {{10, 1, 14, "Processing: "}, {10, 13, 15, "Bob Uploader"}}, program);
    } else {
      EXPECT_TRUE(SetUpProgramEnded(screen, program));
    }
  }
}

struct BadInput {
  const char* what;
  std::map<std::string, std::string> environment;
  const char* message;  // null: the run reaches its orderly end
};

TEST_F(Programs, BadInputGetsItsDefinedBehaviour) {
  // The slash at the end matters, as the first case below shows for a DOS path: the programs do
  // not supply a missing separator.
  const std::string host = boardDir + "/";
  const BadInput cases[] = {
      {"HOMEPATH without its backslash", {{"HOMEPATH", "C:\\BBS"}},
       "ERROR - MAKEWILD.DAT does not exist in this directory!0"},
      {"HOMEPATH on an unmapped drive", {{"HOMEPATH", "Q:\\BBS\\"}},
       "ERROR - MAKEWILD.DAT does not exist in this directory!0"},
      {"HOMEPATH empty: the current directory", {{"HOMEPATH", ""}}, nullptr},
      {"HOMEPATH a host path", {{"HOMEPATH", host}}, nullptr},
      {"HOMEPATH in another case", {{"HOMEPATH", "C:\\bbs\\"}}, nullptr},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Run("txpostdl", {"X"}, c.environment);
    EXPECT_EQ(result.exitStatus, 0) << c.what << result.standardError;
    if (c.message != nullptr) {
      ExpectFatal(c.what, c.message);
    } else {
      // The text is 24 characters long, and the 25th cell checks that nothing follows the name.
      EXPECT_EQ(Screen().TextAt(10, 1, 25), "Processing: Alice Caller ") << c.what;
    }
  }
}

TEST_F(Programs, NodeInfoOnAnUnmappedDrive) {
  // MAKEWILD.DAT itself is still found; only the path stored in it leads to a drive that Run does
  // not map. The failure therefore comes one step later than in MissingMakewild.
  board.makewild.nodeInfoPath = "Q:\\NODES\\";
  WriteBoard(boardDir, board);
  EXPECT_EQ(Run("txpostul").exitStatus, 0);
  ExpectFatal("txpostul", "Can't find NODEINFO.DAT - aborting. 0");
  EXPECT_EQ(Run("txsetdl").exitStatus, 0);
  ExpectFatal("txsetdl", "Can not locate NODEINFO.DAT - exiting!  0");
}

TEST_F(Programs, BoardFilesStoredInLowerCaseAreFound) {
  for (const char* name : {"MAKEWILD.DAT", "NODEINFO.DAT", "FILEAREA.DAT", "SECLEVEL.DAT"}) {
    std::string lower = name;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::filesystem::rename(boardDir + "/" + name, boardDir + "/" + lower);
  }
  EXPECT_EQ(Run("txpostdl").exitStatus, 0);
  EXPECT_EQ(Screen().TextAt(10, 1, 25), "Processing: Alice Caller ");
  EXPECT_EQ(Run("txsetul").exitStatus, 0);
  EXPECT_TRUE(SetUpProgramEnded(Screen(), "txsetul"));
}

TEST_F(Programs, ALockedMakewildIsStillRead) {
  // Opened for writing because a write lock requires it.
  const int fd = open((boardDir + "/MAKEWILD.DAT").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // Zeroing leaves l_len at 0, which locks to the end of the file however long it is, and l_pid at
  // 0, which F_OFD_SETLK requires. The lock belongs to this open file description, so it lasts
  // until the close after the loop. It is advisory: a plain read passes, and only a program that
  // asks for a conflicting lock would notice it.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  for (const char* program : kAllPrograms) {
    EXPECT_EQ(Run(program, WholeRunArguments(program)).exitStatus, 0) << program;
    EXPECT_NE(Screen().TextAt(20, 1, 5), "* ERR") << program;
  }
  close(fd);
}

TEST_F(Programs, RunOnTheSampleBoardOfTxboard) {
  std::filesystem::remove_all(boardDir);
  std::filesystem::create_directory(boardDir);
  ProgramRun init;
  init.program = std::string(TX_BIN_DIR) + "/txboard";
  init.arguments = {"init", boardDir};
  ASSERT_EQ(RunProgram(init).exitStatus, 0);
  // SetUp's copies went with the old directory, and TXPOSTUL reads them.
  WriteUploadAreaFiles();
  for (const char* program : kAllPrograms) {
    // The sample board's directory is the root of drive C:.
    const auto environment = std::map<std::string, std::string>{
        {"WCNODEID", "2"}, {"TX_DRIVE_C", boardDir}, {"HOMEPATH", "C:\\"}};
    // WholeRunArguments does not fit: its path lies beside the board's directory, and drive C: now
    // starts inside it. SetUp's X is gone as well, so the set-up programs get the sample board's
    // own configuration file.
    const std::string argument = IsPostProcessor(program) ? "X" : "C:\\BIXFER.CFG";
    EXPECT_EQ(Run(program, {argument}, environment).exitStatus, 0) << program;
    if (IsPostProcessor(program)) {
      EXPECT_TRUE(HasText(Screen(), 10, 13, 15, "Bob Uploader")) << program;
    } else {
      EXPECT_TRUE(SetUpProgramEnded(Screen(), program));
    }
  }
}

using tx::testing::ReadOnlyFile;

TEST_F(Programs, AReadOnlyMakewildRefusesTheCompatibilityOpen) {
  ReadOnlyFile makewild(boardDir + "/MAKEWILD.DAT");
  // Root may write to a file despite its permission bits, so where the file cannot be protected
  // the runs below would prove nothing.
  if (!makewild.readOnly()) GTEST_SKIP() << "no way to make a file read-only for root here";
  // These three show the same text as for a missing file, so the message alone does not tell the
  // two causes apart.
  for (const char* program : {"txpostul", "txpostdl", "txsetul"}) {
    EXPECT_EQ(Run(program).exitStatus, 0) << program;
    ExpectFatal(program, "ERROR - MAKEWILD.DAT does not exist in this directory!0");
  }
  EXPECT_EQ(Run("txsetdl").exitStatus, 0);  // TXSETDL opens it read-only, deny none
  EXPECT_TRUE(SetUpProgramEnded(Screen(), "txsetdl"));
}

TEST_F(Programs, ReadOnlyBoardFilesAreReadBySharingOpens) {
  // The vector keeps all three guards alive through the runs below, not just for one round of the
  // loop. MAKEWILD.DAT stays writable, since three of the programs stop at a read-only one before
  // they reach these files.
  std::vector<std::unique_ptr<ReadOnlyFile>> files;
  for (const char* name : {"NODEINFO.DAT", "FILEAREA.DAT", "SECLEVEL.DAT"}) {
    files.push_back(std::make_unique<ReadOnlyFile>(boardDir + "/" + name));
    if (!files.back()->readOnly()) GTEST_SKIP() << "no way to make a file read-only for root here";
  }
  for (const char* program : kAllPrograms) {
    EXPECT_EQ(Run(program, WholeRunArguments(program), {{"WCNODEID", "2"}}).exitStatus, 0)
        << program;
    EXPECT_NE(Screen().TextAt(20, 1, 5), "* ERR") << program;
  }
}

}  // namespace
}  // namespace tx::testing
