// Every door out of a program runs the end hooks installed so far, last installed first, and
// leaves its screen in the dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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

// Runs program endings in child processes and checks what each leaves behind. Doors::SetUp writes
// a sample board into a temporary directory and points HookLog and the screen dump at files there.
// The end hooks append their letters to HookLog, and the parent process reads both files once the
// child has ended, because nothing the child changes in memory comes back to it.
std::string HookLog;

// Opens in append mode and closes again for each letter, so the order of the letters is the order
// in which the hooks ran and each letter is written out before the next hook starts.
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
    // The trailing slash is needed because HomePath is used as it stands, with no separator added.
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
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string dump = dir / "screen.txt";
};

TEST_F(Doors, OrderlyEnd) {
  EXPECT_EXIT(
      {
        InstallHooks();
        ReadMakewild();
        ReadNodeInfo();
        ShowProcessingLine();
        CloseConfigurationFiles();
        platform::EndProcess(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Installed as A, B, C and run last first, hence "CBA".
  EXPECT_EQ(Hooks(), "CBA");
  const auto screen = testing::ReadScreenDump(dump);
  EXPECT_TRUE(testing::HasText(screen, 10, 1, 14, "Processing: "));
  EXPECT_TRUE(testing::HasText(screen, 10, 13, 15, "Alice Caller"));
}

TEST_F(Doors, UsageScreenKeepsWhatIsOnTheScreen) {
  EXPECT_EXIT(
      {
        InstallHooks();
        CurrentProgram = Program::SetUl;
        platform::WriteAt("left by the board", 25, 1, 7);
        ShowUsage();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Hooks(), "CBA");
  const auto screen = testing::ReadScreenDump(dump);
  EXPECT_TRUE(testing::HasText(screen, 25, 1, 7, "left by the board"));
  EXPECT_TRUE(testing::HasText(screen, 3, 25, 10, "        T X S E T U L "));
}

TEST_F(Doors, FatalErrorAttachesTheEngineCode) {
  EXPECT_EXIT(
      {
        InstallHooks();
        engine::SetError(10070);
        FatalError("Unable to open user database");
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Hooks(), "CBA");
  const auto screen = testing::ReadScreenDump(dump);
  EXPECT_TRUE(testing::HasText(screen, 20, 1, 12, "* ERROR * "));
  EXPECT_TRUE(testing::HasText(screen, 20, 11, 15, "Unable to open user database10070"));
  // The message starts in column 11 and is 28 characters plus the 5 digits of the code, so it
  // fills columns 11 to 43 and column 44 must be blank.
  EXPECT_EQ(screen.TextAt(20, 44, 1), " ");
}

TEST_F(Doors, RecordZeroReadError) {
  // 100 bytes are less than one node record, so even the first record cannot be read whole.
  testing::WriteBinaryFile(dir / "NODEINFO.DAT", std::string(100, '\0'));
  EXPECT_EXIT(
      {
        InstallHooks();
        ReadMakewild();
        ReadNodeInfo();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Hooks(), "CBA");
}

TEST_F(Doors, UnguardedFailure) {
  EXPECT_EXIT(
      {
        InstallHooks();
        ReadMakewild();
        NodeNumber = 200;
        ReadNodeInfo();
      },
      ::testing::ExitedWithCode(100), "Runtime error 100");
  EXPECT_EQ(Hooks(), "CBA");
  EXPECT_TRUE(testing::ReadScreenDump(dump).valid);
}

}  // namespace
}  // namespace tx::frame
