// Every door out of a program runs the end hooks installed so far, last installed first, and
// leaves its screen in the dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "engine/status.h"
#include "frame/frame.h"
#include "platform/process_end.h"
#include "platform/screen.h"
#include "screen_checks.h"
#include "tests/support/binary_file.h"
#include "tests/support/temp_dir.h"

namespace tx::frame {
namespace {

// A path, not the log itself: the hooks run in a child process, whose memory the parent never
// sees. It is global because the hooks take no arguments.
std::string HookLog;

// Opens, appends and closes for each letter, so the letters reach the file in the order the hooks
// ran, even if the process ends right after.
void Note(char letter) {
  if (std::FILE* f = std::fopen(HookLog.c_str(), "a")) {
    std::fputc(letter, f);
    std::fclose(f);
  }
}
void HookA() { Note('A'); }
void HookB() { Note('B'); }
void HookC() { Note('C'); }

void InstallHooks() {
  platform::InstallEndHook(HookA);
  platform::InstallEndHook(HookB);
  platform::InstallEndHook(HookC);
}

class Doors : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::StartScreen();
    CurrentProgram = Program::PostDl;
    testing::WriteBoard(dir.path().string(), testing::SampleBoard(dir.path().string() + "/"));
    HomePath = dir.path().string() + "/";
    NodeNumber = 1;
    HookLog = dir / "hooks.txt";
    setenv("TX_SCREEN_DUMP", dump.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TX_SCREEN_DUMP");
    CloseConfigurationFiles();
  }
  std::string Hooks() { return testing::ReadBinaryFile(HookLog); }

  testing::TempDir dir;
  std::string dump = dir / "screen.txt";
};

// A text the program showed: at its row and column, every cell in its attribute.
struct Shown {
  int row, column, attribute;
  const char* text;
};

struct DoorCase {
  const char* door;
  void (*walk)();  // the program's steps up to and through the door
  int status;
  const char* standardError;  // a pattern
  std::vector<Shown> screen;
};

// The steps are lambdas without captures, as a plain function pointer requires, so they reach the
// board only through globals such as HomePath and NodeNumber.
const DoorCase kDoors[] = {
    {"the orderly end",
     [] {
       ReadMakewild();
       ReadNodeInfo();
       ShowProcessingLine();
       CloseConfigurationFiles();
       platform::EndProcess(0);
     },
     0, "", {{10, 1, 14, "Processing: "}, {10, 13, 15, "Alice Caller"}}},
    {"the usage screen, over what the board left",
     [] {
       CurrentProgram = Program::SetUl;
       // Row 25 must still show this text at the end, so the usage screen may not clear what was
       // there before.
       platform::WriteAt("left by the board", 25, 1, 7);
       ShowUsage();
     },
     0, "", {{25, 1, 7, "left by the board"}, {3, 25, 10, "        T X S E T U L "}}},
    {"a fatal error, the engine's code attached",
     [] {
       engine::SetError(10070);
       // The code follows the text with no gap: 28 characters and 5 digits from column 11 end at
       // column 43, so column 44 must still be blank.
       FatalError("Unable to open user database");
     },
     0, "",
     {{20, 1, 12, "* ERROR * "},
      {20, 11, 15, "Unable to open user database10070"},
      {20, 44, 7, " "}}},
    {"record 0 unreadable",
     [] {
       // The file exists, but 100 bytes are too few for one record, so the stop comes from the
       // read and not from a missing file.
       testing::WriteBinaryFile(HomePath + "NODEINFO.DAT", std::string(100, '\0'));
       ReadMakewild();
       ReadNodeInfo();
     },
     0, "", {{20, 1, 15, "Error - reading NODEINFO.DAT - IOResult = 100"}}},
    {"an unguarded failure, the screen kept",
     [] {
       ReadMakewild();
       ReadNodeInfo();
       ShowProcessingLine();
       // Far past the last node. The first read succeeded, so the processing line is already on
       // the screen and must survive the failure.
       NodeNumber = 200;
       ReadNodeInfo();
     },
     100, "Runtime error 100\n.*NODEINFO.DAT: read past the end of the file",
     {{10, 1, 14, "Processing: "}, {10, 13, 15, "Alice Caller"}}},
};

TEST_F(Doors, EveryDoorRunsTheHooksAndLeavesWhatTheProgramShowed) {
  for (const DoorCase& c : kDoors) {
    SCOPED_TRACE(c.door);
    // The hooks append and the dump outlives its case, so without removing both a case could be
    // judged by the one before it.
    std::remove(HookLog.c_str());
    std::remove(dump.c_str());
    // Restores NODEINFO.DAT, which the unreadable-record case overwrites.
    testing::WriteBoard(dir.path().string(), testing::SampleBoard(dir.path().string() + "/"));
    EXPECT_EXIT(
        {
          InstallHooks();
          c.walk();
        },
        ::testing::ExitedWithCode(c.status), c.standardError);
    // Installed as A, B, C and run last first, each exactly once.
    EXPECT_EQ(Hooks(), "CBA");
    const auto screen = testing::ReadScreenDump(dump);
    for (const Shown& text : c.screen) {
      EXPECT_TRUE(testing::HasText(screen, text.row, text.column, text.attribute, text.text));
    }
  }
}

}  // namespace
}  // namespace tx::frame
