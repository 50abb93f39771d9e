// The test support other tests stand on: child processes and screen dumps.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/screen.h"
#include "tests/support/binary_file.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {
namespace {

// The child gets one line of standard input and the single variable GREETING, so the tests differ
// only in script, directory and time limit.
ProgramResult Shell(const std::string& script, const std::string& directory = {},
                    int timeoutSeconds = 10) {
  ProgramRun run;
  run.program = "/bin/sh";
  run.arguments = {"-c", script};
  run.environment = {{"GREETING", "hello there"}};
  run.workingDirectory = directory;
  run.standardInput = "first line\n";
  run.timeoutSeconds = timeoutSeconds;
  return RunProgram(run);
}

// `${HOME-no home}` falls back to "no home" only when HOME is unset, so the first output line also
// shows that the child does not inherit the environment of the test.
TEST(RunProgram, GivesTheChildItsSettingsAndCollectsItsOutput) {
  TempDir temp;
  ProgramResult result = Shell(
      "read line; echo \"$GREETING/${HOME-no home}/$line\"; pwd; echo oops >&2; exit 7",
      temp.path().string());
  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(7, result.exitStatus);
  EXPECT_EQ(0, result.signal);
  EXPECT_EQ("hello there/no home/first line\n" + temp.path().string() + "\n",
            result.standardOutput);
  EXPECT_EQ("oops\n", result.standardError);
}

TEST(RunProgram, ReportsSignalsTimeoutsAndMissingPrograms) {
  // `$$` is the shell's own process id: it ends by signal and has no exit status, which is
  // reported as -1.
  ProgramResult killed = Shell("kill -9 $$");
  EXPECT_EQ(-1, killed.exitStatus);
  EXPECT_EQ(9, killed.signal);

  ProgramResult hung = Shell("while :; do :; done", {}, 1);
  EXPECT_TRUE(hung.timedOut);
  EXPECT_EQ(9, hung.signal);

  ProgramRun missing;
  missing.program = "/nonexistent/txnothing";
  EXPECT_FALSE(RunProgram(missing).started);
}

TEST(ScreenDump, ReadsBackWhatTheScreenKitWrote) {
  TempDir temp;
  setenv("TX_SCREEN_DUMP", (temp / "dump.txt").c_str(), 1);
  tx::platform::StartScreen();
  tx::platform::WriteAt("* ERROR * ", 20, 1, 12);
  tx::platform::WriteAt("\xB0\xDB\x01\xFF", 25, 77, 0x1F);
  tx::platform::WriteScreenDump();
  unsetenv("TX_SCREEN_DUMP");

  ScreenDump dump = ReadScreenDump(temp / "dump.txt");
  ASSERT_TRUE(dump.valid);
  EXPECT_EQ("* ERROR * ", dump.TextAt(20, 1, 10));
  EXPECT_EQ(12, dump.AttributeAt(20, 1));
  // The ten characters fill columns 1 to 10, so column 11 is the first cell beside them and keeps
  // attribute 7.
  EXPECT_EQ(7, dump.AttributeAt(20, 11));
  EXPECT_EQ("\xB0\xDB\x01\xFF", dump.TextAt(25, 77, 10));  // cut at column 80
  // Written as 0x1F, read back as 15: only the low four bits come back, the background is not part
  // of the value.
  EXPECT_EQ(15, dump.AttributeAt(25, 80));
  EXPECT_EQ(std::string(80, ' '), dump.Row(1));
}

TEST(ScreenDump, RefusesAMalformedFile) {
  TempDir temp;
  WriteBinaryFile(temp / "short.txt", std::string(80, ' ') + "\n");
  // ReadScreenDump raises a test failure of its own, and the macro expects exactly one, with "row
  // 2" in its text. The inner EXPECT_FALSE must therefore hold, as its failure would be a second
  // one.
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(ReadScreenDump(temp / "short.txt").valid), "row 2");
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(ReadScreenDump(temp / "none.txt").valid), "missing");
}

}  // namespace
}  // namespace tx::testing
