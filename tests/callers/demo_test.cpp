// make demo's script: one caller's whole visit runs through, every program answering its
// scripted caller, and the board it made is kept where it says.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {
namespace {

TEST(Demo, OneCallersVisitRunsThroughAndKeepsItsBoard) {
  TempDir temporary;
  ProgramRun demo;
  demo.program = "/bin/bash";
  demo.arguments = {std::string(TX_SOURCE_DIR) + "/tools/demo.sh", TX_BIN_DIR};
  // TMPDIR is where tools such as mktemp put their files, so it names the test's own directory
  // instead of the shared one.
  demo.environment = {{"PATH", "/usr/bin:/bin"}, {"TMPDIR", temporary.path().string()}};
  ProgramResult result = RunProgram(demo);
  const std::string& out = result.standardOutput;
  ASSERT_EQ(result.exitStatus, 0) << out << result.standardError;
  // Each text may stand anywhere in the output; their order is not checked. A missing one does not
  // stop the loop, so one run reports them all.
  for (const char* seen : {"3) - New Uploads", "Please Enter Your File Description Here!",
                           ":             Fixes disk errors fast",
                           "Your User Record Has Been Updated With Any Downloads You Recieved!",
                           "Start BiXfer Dual Transfer On Your End Now!",
                           "SPACEWAR.ZIP     3          37          1  Space war for two players",
                           "* File [DISKFIX.EXE] UPLOADED via BiXfer into New Uploads",
                           "ALLFILES: no damage found", "ALLUSERS: no damage found"}) {
    EXPECT_NE(out.find(seen), std::string::npos) << seen << "\n" << out;
  }
  // A shell script can end with 0 although a command in it failed, so the output is searched for a
  // reported failure too.
  EXPECT_EQ(out.find("exit status 1"), std::string::npos) << out;
  std::smatch kept;
  // The greedy group runs to the last full stop of the word: "in /tmp/a.b." yields /tmp/a.b.
  ASSERT_TRUE(std::regex_search(out, kept, std::regex("The board stays in (\\S+)\\.")));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(kept[1].str()) / "DB/ALLFILES.DAT"));
}

}  // namespace
}  // namespace tx::testing
