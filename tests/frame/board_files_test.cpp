// The readers of the board's files: record order, fallbacks and messages, observed through the
// file seam and the screen dump.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "frame/board_files.h"
#include "frame/node_environment.h"
#include "frame/program.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "screen_checks.h"
#include "tests/support/temp_dir.h"

namespace tx::frame {
namespace {

using platform::FileCall;
using platform::FileCallCount;

// Gives each test its own sample board in a temporary directory and sets the globals the readers
// work from: program, home path and node number. Tests that expect the program to end run that
// part in a child process, so what they learn of it is its exit status, its standard error and the
// dump file.
class BoardFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::StartScreen();
    CurrentProgram = Program::SetUl;
    board = testing::SampleBoard(dir.path().string() + "/");
    testing::WriteBoard(dir.path().string(), board);
    HomePath = dir.path().string() + "/";
    NodeNumber = 1;
    // Set in the environment before any child starts, so the child inherits it and its last screen
    // reaches the parent through this file.
    setenv("TX_SCREEN_DUMP", dump.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TX_SCREEN_DUMP");
    // Faults go before the files are closed, so that one armed by a test cannot strike the
    // cleanup.
    platform::ClearFaults();
    CloseConfigurationFiles();
  }
  void Truncate(const std::string& name, std::size_t size) {
    testing::ResizeFile(dir / name, size);
  }

  // Must stay declared ahead of dump, whose initializer uses it: members are initialized in the
  // order of their declaration.
  testing::TempDir dir;
  testing::BoardFixture board;
  std::string dump = dir / "screen.txt";
};

TEST_F(BoardFiles, FindSecLevelReadsRecordZeroTwiceThenOnward) {
  struct Case {
    const char* name;
    uint64_t reads;  // record 0 by the open, then 0, 1, 2, ... up to the match
    const char* inEffect;
  } cases[] = {
      {"NEW", 2, "NEW"},        // records 0, 0
      {"SYSOP", 4, "SYSOP"},    // records 0, 0, 1, 2
      {"nobody", 4, "SYSOP"},   // every record; the last stays in effect
      {"member", 4, "SYSOP"},   // matched with the same case only
  };
  for (const auto& c : cases) {
    // The counter runs on through the whole process, so only the difference across the call
    // belongs to this case.
    const uint64_t reads = FileCallCount(FileCall::Read);
    FindSecLevel(c.name);
    EXPECT_EQ(FileCallCount(FileCall::Read) - reads, c.reads) << c.name;
    EXPECT_EQ(SecLevel.levelName, c.inEffect) << c.name;
    // Closing makes the next case open the file anew; otherwise its count would lack the first
    // read of record 0.
    CloseConfigurationFiles();
  }
}

TEST_F(BoardFiles, FindSecLevelIgnoresAPartialLastRecord) {
  // Two whole records and 100 bytes of the third remain. An unknown name leaves the last whole
  // record in effect, which is now MEMBER instead of SYSOP.
  Truncate("SECLEVEL.DAT", 2 * kSecLevelRecordSize + 100);
  FindSecLevel("nobody");
  EXPECT_EQ(SecLevel.levelName, "MEMBER");
}

TEST_F(BoardFiles, FindSecLevelWithASingleRecordUsesIt) {
  Truncate("SECLEVEL.DAT", kSecLevelRecordSize);
  FindSecLevel("SYSOP");
  EXPECT_EQ(SecLevel.levelName, "NEW");
}

TEST_F(BoardFiles, ReadFileAreaKeepsTheRecordWhenTheAreaDoesNotExist) {
  OpenFileAreas();
  EXPECT_EQ(FileArea.areaName, "General");
  EXPECT_EQ(ReadFileArea(2), 0);
  EXPECT_EQ(FileArea.areaPath, "C:\\FILES\\UP\\");
  // Areas count from 1 and the board has two, so 0, 3 and 65535 all miss and return 100. None of
  // them touches FileArea, which still holds area 2 afterwards. Once the file is closed, even the
  // valid area 1 returns 103.
  EXPECT_EQ(ReadFileArea(0), 100);
  EXPECT_EQ(ReadFileArea(3), 100);
  EXPECT_EQ(ReadFileArea(65535), 100);
  EXPECT_EQ(FileArea.areaName, "Uploads");
  CloseFileAreas();
  EXPECT_EQ(ReadFileArea(1), 103);
}

// The calls made on open handles, as the seam sees them.
struct HandleCalls {
  std::vector<platform::FileHandle> reads, closes;
};
// Only takes notes: the empty answer injects no fault, so the calls go on as usual.
platform::FaultAnswer NoteHandle(HandleCalls& calls, FileCall call, platform::FileHandle handle) {
  if (call == FileCall::Read) calls.reads.push_back(handle);
  if (call == FileCall::Close) calls.closes.push_back(handle);
  return {};
}

// Host descriptors of this process open on a file of that name.
int OpenHandlesOn(const std::string& name) {
  int count = 0;
  for (platform::FileHandle handle = 0; handle < 1024; ++handle) {
    const std::string path = platform::HostPathOf(handle);
    // The slash makes the whole file name count, so a longer name that merely ends the same way is
    // not taken for it. A match adds 1.
    count += path.ends_with("/" + name);
  }
  return count;
}

TEST_F(BoardFiles, OpeningFileAreasAgainClosesTheEarlierOpen) {
  HandleCalls calls;
  platform::SetFaultHook(platform::FaultHookOn<NoteHandle>(calls));
  OpenFileAreas();
  ASSERT_FALSE(calls.reads.empty());
  // The open reads through its handle, so the last read noted tells which handle the first open
  // got.
  const platform::FileHandle earlier = calls.reads.back();
  // Emptied so that the later check for reads can be met only by the second open.
  calls.reads.clear();
  OpenFileAreas();
  EXPECT_EQ(calls.closes, std::vector<platform::FileHandle>{earlier});
  ASSERT_FALSE(calls.reads.empty());
  EXPECT_EQ(OpenHandlesOn("FILEAREA.DAT"), 1);  // the earlier open is not left behind
  EXPECT_EQ(ReadFileArea(2), 0);               // and the new one reads
  EXPECT_EQ(FileArea.areaPath, "C:\\FILES\\UP\\");
}

TEST_F(BoardFiles, NodeRecordZeroServesNodeZeroOfAOneRecordFile) {
  // Cut to exactly one record, the file holds record 0 alone; the node number 1 from SetUp would
  // lie past its end.
  Truncate("NODEINFO.DAT", kNodeInfoRecordSize);
  ReadMakewild();
  NodeNumber = 0;
  ReadNodeInfo();
  EXPECT_EQ(NodeInfo.callerName, "Sysop Node");
}

TEST_F(BoardFiles, OpenModes) {
  // RecordFileMode shows the mode of the latest open. Under SetUl, MAKEWILD.DAT opens in
  // compatibility mode and NODEINFO.DAT read-only; under SetDl, MAKEWILD.DAT is read-only too.
  ReadMakewild();
  EXPECT_EQ(RecordFileMode, platform::OpenMode::Compatibility);
  ReadNodeInfo();
  EXPECT_EQ(RecordFileMode, platform::OpenMode::ReadOnlyDenyNone);
  CloseConfigurationFiles();
  CurrentProgram = Program::SetDl;
  ReadMakewild();
  EXPECT_EQ(RecordFileMode, platform::OpenMode::ReadOnlyDenyNone);
}

struct MessageCase {
  Program program;
  const char* file;
  void (*reader)();
  const char* missing;   // behind "* ERROR * ", the engine code 0 attached
  const char* readError; // on row 20 from column 1, without the prefix
};

// Wrappers that give both readers the void() form the table stores; FindSecLevel needs a name, so
// one is fixed here.
void OpenAreas() { OpenFileAreas(); }
void FindLevel() { FindSecLevel("MEMBER"); }

// Each file appears under two programs because the wording for a missing file depends on the
// program, while the wording for a failed read is the same in both.
const MessageCase kMessages[] = {
    {Program::PostUl, "MAKEWILD.DAT", ReadMakewild,
     "ERROR - MAKEWILD.DAT does not exist in this directory!0",
     "ERROR - reading MAKEWILD.DAT - IOResult = 100"},
    {Program::SetDl, "MAKEWILD.DAT", ReadMakewild,
     "Error MAKEWILD.DAT does not exist in this directory  0",
     "ERROR - reading MAKEWILD.DAT - IOResult = 100"},
    {Program::PostDl, "NODEINFO.DAT", ReadNodeInfo, "Can't find NODEINFO.DAT - aborting. 0",
     "Error - reading NODEINFO.DAT - IOResult = 100"},
    {Program::SetDl, "NODEINFO.DAT", ReadNodeInfo, "Can not locate NODEINFO.DAT - exiting!  0",
     "Error - reading NODEINFO.DAT - IOResult = 100"},
    {Program::SetUl, "FILEAREA.DAT", OpenAreas, "Can't find FILEAREA.DAT - aborting. 0",
     "Error - reading FILEAREA.DAT - IOResult = 100"},
    {Program::SetDl, "FILEAREA.DAT", OpenAreas, "Can not locate FILEAREA.DAT - exiting!  0",
     "Error - reading FILEAREA.DAT - IOResult = 100"},
    {Program::SetUl, "SECLEVEL.DAT", FindLevel, "Can't find SECLEVEL.DAT - aborting. 0",
     "Error - reading SECLEVEL.DAT - IOResult = 100"},
    {Program::SetDl, "SECLEVEL.DAT", FindLevel, "Can not locate SECLEVEL.DAT - exiting!  0",
     "Error - reading SECLEVEL.DAT - IOResult = 100"},
};

TEST_F(BoardFiles, MissingAndShortFilesShowTheirMessages) {
  for (const auto& c : kMessages) {
    SCOPED_TRACE(c.file);
    // Written afresh because the case before left one of its files cut to 10 bytes.
    testing::WriteBoard(dir.path().string(), board);
    std::remove((dir / c.file).c_str());
    // The other readers need MAKEWILD.DAT read first. When it is the file under test, reading it
    // beforehand would end the child before the reader is reached.
    const bool needsMakewild = std::string(c.file) != "MAKEWILD.DAT";
    EXPECT_EXIT(
        {
          CurrentProgram = c.program;
          if (needsMakewild) ReadMakewild();
          c.reader();
        },
        ::testing::ExitedWithCode(0), "");
    auto screen = testing::ReadScreenDump(dump);
    EXPECT_TRUE(testing::HasText(screen, 20, 1, 12, "* ERROR * "));
    // The prefix fills columns 1 to 10, so the message starts at column 11.
    EXPECT_TRUE(testing::HasText(screen, 20, 11, 15, c.missing));

    testing::WriteBoard(dir.path().string(), board);
    // Ten bytes are less than one record, so the file opens but record 0 cannot be read whole,
    // which gives 100.
    Truncate(c.file, 10);
    EXPECT_EXIT(
        {
          CurrentProgram = c.program;
          if (needsMakewild) ReadMakewild();
          c.reader();
        },
        ::testing::ExitedWithCode(0), "");
    screen = testing::ReadScreenDump(dump);
    EXPECT_TRUE(testing::HasText(screen, 20, 1, 15, c.readError));
    EXPECT_EQ(screen.TextAt(20, 1, 10), std::string(c.readError).substr(0, 10));
  }
}

TEST_F(BoardFiles, AFileThatCannotBeOpenedInItsModeCountsAsMissing) {
  // The fault is armed inside the statement, so it exists in the child only and the parent keeps
  // working files.
  EXPECT_EXIT(
      {
        platform::FailCallOnFile(FileCall::Open, "MAKEWILD.DAT", EACCES);  // e.g. read-only
        ReadMakewild();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(testing::HasText(testing::ReadScreenDump(dump), 20, 11, 15,
                               "ERROR - MAKEWILD.DAT does not exist in this directory!0"));
}

TEST_F(BoardFiles, AFailingReadOfRecordZeroShowsItsErrorNumber) {
  // The injected EACCES is shown as error 5, whereas a file that is too short shows 100.
  EXPECT_EXIT(
      {
        platform::FailCallOnFile(FileCall::Read, "MAKEWILD.DAT", EACCES);
        ReadMakewild();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(testing::HasText(testing::ReadScreenDump(dump), 20, 1, 15,
                               "ERROR - reading MAKEWILD.DAT - IOResult = 5"));
}

TEST_F(BoardFiles, NodeBeyondTheFileIsAnUnguardedFailure) {
  ReadMakewild();
  // The board has nodes 0 to 2, so record 3 is the first one past the end. No message of the
  // program's own covers this: the error number becomes the exit status.
  NodeNumber = 3;
  EXPECT_EXIT(ReadNodeInfo(), ::testing::ExitedWithCode(100), "Runtime error 100");
}

TEST_F(BoardFiles, AFailingCloseIsAnUnguardedFailure) {
  // Opened in the parent, so the child inherits an open file whose close can fail; EBADF comes out
  // as runtime error 6.
  ReadMakewild();
  EXPECT_EXIT(
      {
        platform::FailCallOnFile(FileCall::Close, "MAKEWILD.DAT", EBADF);
        CloseConfigurationFiles();
      },
      ::testing::ExitedWithCode(6), "Runtime error 6");
}

}  // namespace
}  // namespace tx::frame
