// The upload credit: the arithmetic of the time mark, and the node's record written back whole.
#include <gtest/gtest.h>

#include <cerrno>

#include "board_fixture.h"
#include "frame/board_files.h"
#include "frame/node_environment.h"
#include "frame/program.h"
#include "frame/upload_credit.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "tests/support/binary_file.h"
#include "tests/support/temp_dir.h"

namespace tx::frame {
namespace {

// One call of AdvanceTimeMark: the mark before, the rate and file size, and the mark expected
// after.
struct CreditCase {
  const char* what;
  uint32_t rate;
  int32_t fileSize;
  uint16_t day;
  uint32_t seconds;
  uint16_t dayAfter;
  uint32_t secondsAfter;
};

// The credit is fileSize / (3 * rate) whole minutes. At rate 100, 3000 bytes give 3000 / 300 = 10
// minutes, or 600 seconds; 86000 + 600 = 86600, less 86400 is second 200 of the next day. In the
// row of 3 * 2000 bytes at rate 1, 2000 minutes are 120000 seconds, and one day taken off leaves
// 119600, still more than a day.
TEST(AdvanceTimeMark, Cases) {
  const CreditCase cases[] = {
      {"600 s past 86000 rolls into the next day", 100, 3000, 7, 86000, 8, 200},
      {"remainder of the minute dropped", 100, 3299, 7, 86000, 8, 200},
      {"smaller than 3 * rate: no credit", 100, 299, 7, 86000, 7, 86000},
      {"size 0: no credit", 100, 0, 7, 1000, 7, 1000},
      {"landing on 86399 stays in the day", 1, 3, 7, 86339, 7, 86399},
      {"landing on 86400 is second 0 of the next day", 1, 3, 7, 86340, 8, 0},
      {"one day taken off once, whatever t", 1, 3 * 2000, 7, 86000, 8, 86000 + 120000 - 86400},
      {"day count wraps at 16 bits", 100, 3000, 65535, 86000, 0, 200},
      {"rate 0: no credit, nothing changes", 0, 1000000, 7, 86000, 7, 86000},
  };
  for (const auto& c : cases) {
    NodeInfoRecord node;
    node.nodeRate = c.rate;
    node.markDay = c.day;
    node.markSeconds = c.seconds;
    AdvanceTimeMark(node, c.fileSize);
    EXPECT_EQ(node.markDay, c.dayAfter) << c.what;
    EXPECT_EQ(node.markSeconds, c.secondsAfter) << c.what;
  }
}

TEST(AdvanceTimeMark, ExtremeSizesStayDefined) {
  // Under the sanitizers: no overflow, no division by zero; the results wrap as 32 bits do.
  NodeInfoRecord node;
  node.nodeRate = 0x55555555;  // rate * 3 wraps to -1 in 32 bits
  node.markDay = 7;
  node.markSeconds = 0;
  AdvanceTimeMark(node, INT32_MIN);  // the one quotient that leaves 32 bits: -2^31 minutes,
  EXPECT_EQ(node.markSeconds, 0u);   // whose seconds (-30 x 2^32) wrap to 0
  EXPECT_EQ(node.markDay, 7);
  // The same node goes on from the 0 seconds and day 7 that the call above left.
  node.nodeRate = 1;
  AdvanceTimeMark(node, INT32_MAX);  // 715,827,882 minutes: 42,949,672,920 seconds wrap to -40
  EXPECT_EQ(node.markSeconds, 0xFFFFFFD8u);
  EXPECT_EQ(node.markDay, 7) << "a time below 0 is no later day";
}

// Starts each test with node 1 already loaded into NodeInfo at rate 100, day 45000 and second
// 3600. A test that rewrites the files afterwards makes this loaded copy stale on purpose.
class CreditUploadTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::StartScreen();
    CurrentProgram = Program::PostUl;
    board = testing::SampleBoard(dir.path().string() + "/");
    // Lets a test see whether bytes without a field of their own survive decoding and encoding.
    board.nodes[1].raw[200] = 0xA5;  // a byte the tools do not know
    testing::WriteBoard(dir.path().string(), board);
    HomePath = dir.path().string() + "/";
    // Node 1 is the second record, so its bytes start at 238 in NODEINFO.DAT; the offsets in the
    // tests below count from there.
    NodeNumber = 1;
    // Must come before ReadNodeInfo, since MAKEWILD.DAT holds the directory of NODEINFO.DAT.
    ReadMakewild();
    ReadNodeInfo();
  }
  void TearDown() override {
    platform::ClearFaults();
    CloseConfigurationFiles();
  }
  std::string NodeFile() { return testing::ReadBinaryFile(dir / "NODEINFO.DAT"); }

  testing::TempDir dir;
  testing::BoardFixture board;
};

TEST_F(CreditUploadTimeTest, MovesTheNodesMarkAndKeepsEverythingElse) {
  const auto before = NodeFile();
  CreditUploadTime(300 * 10);  // rate 100: 10 minutes
  const auto after = NodeFile();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // Skips bytes 374 to 377 of the file, where the seconds of the mark lie. Ten minutes from
    // second 3600 stay within the day, so the day field must not change either and is compared
    // like the rest.
    if (i >= 238 + 136 && i < 238 + 140) continue;
    EXPECT_EQ(after[i], before[i]) << "byte " << i;
  }
  NodeInfoRecord node;
  std::array<uint8_t, kNodeInfoRecordSize> second;
  std::copy_n(after.begin() + 238, 238, second.begin());
  DecodeNodeInfo(second, node);
  EXPECT_EQ(node.markDay, 45000);
  EXPECT_EQ(node.markSeconds, 3600u + 600u);
  EXPECT_EQ(node.raw[200], 0xA5);
  // The copy in memory moves along with the file: 3600 + 600.
  EXPECT_EQ(NodeInfo.markSeconds, 4200u);
  EXPECT_EQ(RecordFileMode, platform::OpenMode::ReadOnlyDenyNone);
}

TEST_F(CreditUploadTimeTest, ANameLengthBeyondItsRoomSurvivesTheWriteBack) {
  // The board's own record layout decides what that byte means; the credit only moves the mark.
  for (const uint8_t length : {uint8_t{103}, uint8_t{0xFF}}) {
    std::string file = NodeFile();
    // The length byte of a name in node 1's record, set to more than the name has room for.
    file[238 + 15] = static_cast<char>(length);
    testing::WriteBinaryFile(dir / "NODEINFO.DAT", file);
    // Size 0 moves no time, but the record is still read and written back, so any clamping of the
    // length would show in the comparison of the whole file.
    CreditUploadTime(0);
    const std::string after = NodeFile();
    EXPECT_EQ(int{static_cast<uint8_t>(after[238 + 15])}, int{length});
    EXPECT_TRUE(after == file) << "length byte " << int{length};
  }
}

TEST_F(CreditUploadTimeTest, NoCreditWritesTheRecordBackUnchanged) {
  const auto before = NodeFile();
  const uint64_t writes = platform::FileCallCount(platform::FileCall::Write);
  CreditUploadTime(299);  // smaller than 3 * rate
  // The record is written once even when nothing changed; only its contents show that there was no
  // credit.
  EXPECT_EQ(platform::FileCallCount(platform::FileCall::Write), writes + 1);
  EXPECT_EQ(NodeFile(), before);
}

TEST_F(CreditUploadTimeTest, RateZeroGivesNoCreditAndNoCrash) {
  // SetUp has already loaded rate 100, under which this size would earn 3333 minutes. The file
  // stays unchanged only if the rate of 0 is taken from disk.
  board.nodes[1].nodeRate = 0;
  testing::WriteBoard(dir.path().string(), board);
  const auto before = NodeFile();
  CreditUploadTime(1000000);
  EXPECT_EQ(NodeFile(), before);
}

TEST_F(CreditUploadTimeTest, ReadsTheRecordAfreshBeforeCrediting) {
  board.nodes[1].markSeconds = 50000;  // the board moved the mark meanwhile
  testing::WriteBoard(dir.path().string(), board);
  CreditUploadTime(3000);
  // 50000 from the file plus 600. The copy loaded by SetUp would have given 4200 and undone the
  // board's own change.
  EXPECT_EQ(NodeInfo.markSeconds, 50600u);
}

TEST_F(CreditUploadTimeTest, AFailedWriteIsAnUnguardedFailure) {
  EXPECT_EXIT(
      {
        platform::FailNthCall(platform::FileCall::Write, 1, EACCES);
        CreditUploadTime(3000);
      },
      ::testing::ExitedWithCode(5), "Runtime error 5");
}

}  // namespace
}  // namespace tx::frame
