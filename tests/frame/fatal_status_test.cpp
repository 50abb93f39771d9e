// TX_FATAL_STATUS=1: every stop with a message of the program's own ends with a status naming
// its kind, so a board's script can tell a failed run without reading the screen; unset (or 0),
// every run ends as on the board. An unguarded I/O failure keeps its number either way, and an
// orderly end stays 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/board_records.h"
#include "tests/frame/board_fixture.h"
#include "tests/frame/sample_board_test.h"
#include "tests/support/binary_file.h"

namespace tx::testing {
namespace {

namespace fs = std::filesystem;

class FatalStatus : public SampleBoardTest {
 protected:
  void SetNetworkType(uint8_t type) {
    const std::string path = board / "MAKEWILD.DAT";
    const std::string bytes = ReadBinaryFile(path);
    ASSERT_EQ(bytes.size(), frame::kMakewildRecordSize);
    frame::MakewildRecord makewild;
    frame::DecodeMakewild(std::span<const uint8_t, frame::kMakewildRecordSize>(
                              reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                          makewild);
    makewild.networkType = type;
    const auto encoded = frame::EncodeMakewild(makewild);
    WriteBinaryFile(path, std::vector<uint8_t>(encoded.begin(), encoded.end()));
  }
};

TEST_F(FatalStatus, NamesTheKindOfEachStopWhenAskedFor) {
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> extra;
    int status;  // with TX_FATAL_STATUS=1
  };
  const std::string cfg = "C:\\BIXFER.CFG";
  const std::string log = "C:\\STATUS.LOG";
  const std::vector<Case> cases = {
      {"usage screen", "txsetul", {}, {}, 64},
      {"usage screen", "txpostdl", {}, {}, 64},
      {"status log missing", "txpostdl", {"C:\\NOSUCH.LOG"}, {}, 66},
      {"configuration missing", "txsetdl", {"C:\\NOSUCH.CFG"}, {}, 66},
      {"TARNX.001 missing", "txpostul", {log}, {}, 66},
      {"too little memory", "txpostdl", {log}, {{"TX_MEMORY_KB", "8"}}, 71},
      {"too little memory", "txsetul", {cfg}, {{"TX_MEMORY_KB", "8"}}, 71},
      {"orderly end", "txsetdl", {cfg}, {}, 0},
  };
  WriteBinaryFile(board / "STATUS.LOG", "");
  for (const Case& c : cases) {
    for (const char* setting : {"", "0", "1"}) {
      SCOPED_TRACE(std::string(c.program) + ", " + c.what + ", TX_FATAL_STATUS=" + setting);
      auto extra = c.extra;
      if (*setting != '\0') extra.emplace_back("TX_FATAL_STATUS", setting);
      const ProgramResult result = Run(c.program, c.arguments, extra);
      EXPECT_EQ(result.exitStatus, setting == std::string("1") ? c.status : 0)
          << result.standardError;
      EXPECT_EQ(result.standardError.find("TX_FATAL_STATUS"), std::string::npos);
    }
  }
}

TEST_F(FatalStatus, AFailedStartOfTheEngineIsAFailure) {
  SetNetworkType(1);  // needs TX_NET_CONNECTION, which is not set
  EXPECT_EQ(Run("txsetdl", {"C:\\BIXFER.CFG"}, {{"TX_FATAL_STATUS", "1"}}).exitStatus, 70);
  EXPECT_EQ(Run("txsetdl", {"C:\\BIXFER.CFG"}).exitStatus, 0);
}

TEST_F(FatalStatus, AConfigurationFileShorterThanOneRecordIsUnreadable) {
  ResizeFile(board / "FILEAREA.DAT", 10);
  EXPECT_EQ(Run("txsetul", {"C:\\BIXFER.CFG"}, {{"TX_FATAL_STATUS", "1"}}).exitStatus, 66);
}

TEST_F(FatalStatus, AnUnguardedIoFailureKeepsItsNumber) {
  ResizeFile(board / "NODEINFO.DAT", 238);  // node 1's record lies past the end
  for (const char* setting : {"0", "1"}) {
    const ProgramResult result = Run("txsetdl", {"C:\\BIXFER.CFG"}, {{"TX_FATAL_STATUS", setting}});
    EXPECT_EQ(result.exitStatus, 100) << setting;
  }
}

TEST_F(FatalStatus, AnyOtherValueIsNamedAndTakenAsUnset) {
  const ProgramResult result = Run("txsetul", {}, {{"TX_FATAL_STATUS", "yes"}});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_NE(result.standardError.find("warning: TX_FATAL_STATUS=\"yes\": neither 1 nor 0"),
            std::string::npos)
      << result.standardError;
}

}  // namespace
}  // namespace tx::testing
