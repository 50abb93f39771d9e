// The end of the process, each case in a fresh child process.
#include "platform/process_end.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "platform/screen.h"
#include "tests/support/temp_dir.h"

namespace tx::platform {
namespace {

void HookA() { std::fputs("A", stderr); }
void HookB() { std::fputs("B", stderr); }
void HookC() { std::fputs("C", stderr); }
void HookEndingAgain() {
  std::fputs("E", stderr);
  EndProcess(5);
}

class ProcessEndTest : public ::testing::Test {
 protected:
  // A plain fork: the child shares the test's temporary directory. The hook list starts empty
  // in each child because the parent never installs a hook.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(ProcessEndTest, HooksRunLastInstalledFirst) {
  EXPECT_EXIT(
      {
        InstallEndHook(HookA);
        InstallEndHook(HookB);
        InstallEndHook(HookC);
        InstallEndHook(HookB);
        RemoveEndHook(HookB);  // only the last installation goes
        RemoveEndHook(HookEndingAgain);
        EndProcess(3);
      },
      ::testing::ExitedWithCode(3), "^CBA$");
}

TEST_F(ProcessEndTest, AHookEndingAgainRunsEachRemainingHookOnce) {
  EXPECT_EXIT(
      {
        InstallEndHook(HookA);
        InstallEndHook(HookEndingAgain);
        InstallEndHook(HookC);
        EndProcess(0);
      },
      ::testing::ExitedWithCode(5), "^CEA$");
}

TEST_F(ProcessEndTest, AHangUpDoesNotEndTheRun) {
  EXPECT_EXIT(
      {
        IgnoreHangUp();
        std::raise(SIGHUP);
        InstallEndHook(HookA);
        EndProcess(0);
      },
      ::testing::ExitedWithCode(0), "^A$");
}

TEST_F(ProcessEndTest, RuntimeErrorReportsAndExitsWithItsNumberAfterTheHooks) {
  tx::testing::TempDir temp;
  std::string dump = temp / "dump.txt";
  setenv("TX_SCREEN_DUMP", dump.c_str(), 1);
  EXPECT_EXIT(
      {
        StartScreen();
        WriteAt("last words", 20, 1, 12);
        InstallEndHook(HookA);
        RuntimeError(152);
      },
      ::testing::ExitedWithCode(152), "^Runtime error 152\nA$");
  unsetenv("TX_SCREEN_DUMP");
  std::FILE* file = std::fopen(dump.c_str(), "rb");
  ASSERT_NE(nullptr, file);
  std::string text(81 * 25 + 81 + 81 * 25, '\0');
  EXPECT_EQ(text.size(), std::fread(text.data(), 1, text.size() + 1, file));
  std::fclose(file);
  EXPECT_EQ("last words", text.substr(81 * 19, 10));
  // Given the file, a second line names it with what the number means.
  EXPECT_EXIT(RuntimeError(100, "C:\\SECLEVEL.DAT"), ::testing::ExitedWithCode(100),
              "^Runtime error 100\nC:\\\\SECLEVEL.DAT: read past the end of the file\n$");
}

}  // namespace
}  // namespace tx::platform
