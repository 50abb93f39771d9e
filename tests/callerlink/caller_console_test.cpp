// The caller console over a real pseudo-terminal, for both kinds of program.
#include "callerlink/caller_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "callerlink/callerlink.h"
#include "platform/screen.h"
#include "tests/callerlink/caller_line.h"

namespace tx::callerlink {
namespace {

using std::chrono::milliseconds;
using testing::PtyCaller;

const std::string kBlankRow(80, ' ');

// Row 1 of the local screen, without its trailing blanks.
std::string LocalRow() {
  std::string row = platform::RowText(1);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

class CallerConsoleTest : public ::testing::TestWithParam<SendRule> {
 protected:
  void SetUp() override {
    // No local keyboard: standard input is not a terminal.
    int none = open("/dev/null", O_RDONLY);
    dup2(none, 0);
    close(none);
    platform::StartScreen();
    SerialClose();
    Online = false;
    CarrierLost = false;
    UseSendRule(GetParam());
  }
  void TearDown() override { SerialClose(); }

  bool PostProcessor() const { return GetParam() == SendRule::PostProcessor; }
};

std::string RuleName(const ::testing::TestParamInfo<SendRule>& info) {
  return info.param == SendRule::PostProcessor ? "PostProcessor" : "SetUp";
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CallerConsoleTest,
                         ::testing::Values(SendRule::PostProcessor, SendRule::SetUp), RuleName);

TEST_P(CallerConsoleTest, TextsReachTheCallerByteForByteAndTheLocalScreen) {
  PtyCaller caller;
  ASSERT_EQ(OpenCallerPort(1), kSerialOpened);
  EXPECT_TRUE(Online);
  SendToCaller("Hello, caller \x01\x7f\xb0\xff");
  SendToCaller(kLineEnd);
  EXPECT_EQ(caller.Receive(20), "Hello, caller \x01\x7f\xb0\xff\r\n");
  EXPECT_EQ(LocalRow().substr(0, 14), "Hello, caller ");
  EXPECT_EQ(platform::CursorRow(), 2);
  EXPECT_FALSE(CarrierLost);
}

// Queues `queued` bytes on a stopped line, then sends `text`: it must wait, unsplit, until the
// line moves again, when the caller gets the queued bytes followed by the whole text.
void ExpectTextWaitsForRoom(PtyCaller& caller, const std::string& queued,
                            const std::string& text) {
  caller.StopLine();
  SerialSendString(queued);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    SendToCaller(text);
    sent = true;
  });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(sent);
  caller.ResumeLine();
  sender.join();
  EXPECT_EQ(caller.Receive(queued.size() + text.size()), queued + text);
}

TEST_P(CallerConsoleTest, TextWaitsUntilItFitsWholeIntoTheTransmitRing) {
  PtyCaller caller;
  ASSERT_EQ(OpenCallerPort(1), kSerialOpened);
  ExpectTextWaitsForRoom(caller, std::string(100, 'a'), std::string(200, 'b'));
  // A text as long as the free room waits too: it must be shorter.
  ExpectTextWaitsForRoom(caller, std::string(100, 'c'), std::string(156, 'd'));
  // 300 characters in texts of 60: four fit at once (16 left), the fifth waits.
  caller.StopLine();
  for (char ch : std::string("efgh")) SendToCaller(std::string(60, ch));
  EXPECT_EQ(SerialTxFree(), 16);
  caller.ResumeLine();
  EXPECT_TRUE(SerialTxEmpty());
  EXPECT_EQ(caller.Receive(240), std::string(60, 'e') + std::string(60, 'f') +
                                     std::string(60, 'g') + std::string(60, 'h'));
  ExpectTextWaitsForRoom(caller, std::string(240, 'i'), std::string(60, 'j'));
  EXPECT_FALSE(CarrierLost);
}

TEST_P(CallerConsoleTest, CallerHangingUpEndsReadsAndSends) {
  PtyCaller caller;
  ASSERT_EQ(OpenCallerPort(1), kSerialOpened);
  caller.Type("abc");
  ASSERT_TRUE(caller.WaitUntilWaiting(3));
  EXPECT_FALSE(SerialRxEmpty());  // the keys are in the ring
  caller.HangUp();
  EXPECT_EQ(ReadCallerKey(), 0);
  EXPECT_TRUE(CarrierLost);
  EXPECT_FALSE(SerialRxEmpty());  // keys still waiting are not read
  EXPECT_EQ(ReadCallerKey(), 0);
  SendToCaller("Goodbye");
  // Post-processors show nothing without a caller; set-up programs still show the text locally.
  EXPECT_EQ(LocalRow(), PostProcessor() ? "" : "Goodbye");
}

TEST_P(CallerConsoleTest, CallerHangingUpWhileATextWaitsForRoomDropsItAndSetsCarrierLost) {
  PtyCaller caller;
  ASSERT_EQ(OpenCallerPort(1), kSerialOpened);
  caller.StopLine();
  SerialSendString(std::string(200, 'a'));
  std::thread sender([] { SendToCaller(std::string(100, 'b')); });
  std::this_thread::sleep_for(milliseconds(50));
  caller.HangUp();
  sender.join();
  EXPECT_TRUE(CarrierLost);
  EXPECT_EQ(LocalRow(), PostProcessor() ? "" : std::string(80, 'b'));
}

TEST_P(CallerConsoleTest, CallerKeysAreReadAndZeroBytesAreNoKeys) {
  PtyCaller caller;
  ASSERT_EQ(OpenCallerPort(1), kSerialOpened);
  caller.Type(std::string("\0x\0\xe9", 4));
  EXPECT_EQ(ReadCallerKey(), 'x');
  EXPECT_EQ(ReadCallerKey(), 0xe9);
  EXPECT_FALSE(CarrierLost);
  EXPECT_EQ(caller.ReceiveAll(milliseconds(20)), "");  // reading keys echoes nothing
}

TEST_P(CallerConsoleTest, WithoutAPortTheProgramRunsLocally) {
  struct Case {
    uint16_t port;
    const char* device;
    uint16_t status;
  } cases[] = {
      {0, "/dev/null", kSerialBadPort},  // WCPORTID unset or not a number
      {5, "/dev/null", kSerialBadPort},
      {1, "/dev/null", kSerialNoUart},  // a device that is not a terminal
      {1, "/nonexistent/ttyS0", kSerialNoUart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + " " + c.device);
    platform::StartScreen();
    CarrierLost = false;
    testing::SetComDevice(c.device);
    EXPECT_EQ(OpenCallerPort(c.port), c.status);
    EXPECT_FALSE(Online);
    SendToCaller("Which area? ");
    EXPECT_TRUE(CarrierLost);
    EXPECT_EQ(LocalRow(), PostProcessor() ? "" : "Which area?");
    CarrierLost = false;
    EXPECT_EQ(ReadCallerKey(), 0);
    EXPECT_TRUE(CarrierLost);
  }
}

TEST_P(CallerConsoleTest, EditLineKeyFollowsTheKeyRules) {
  PtyCaller caller;
  ASSERT_EQ(OpenCallerPort(1), kSerialOpened);
  struct Case {
    std::string line;
    int key;
    size_t maxLength;
    std::string after;
    LineKeyResult result;
    std::string echoed;
  } cases[] = {
      {"abc", 8, 60, "ab", LineKeyResult::Edited, "\b \b"},
      {"abc", 28, 60, "ab", LineKeyResult::Edited, "\b \b"},
      {"abc", 127, 60, "ab", LineKeyResult::Edited, "\b \b"},
      {"", 8, 60, "", LineKeyResult::Edited, ""},
      {"", 127, 60, "", LineKeyResult::Edited, ""},
      {"ab", 'c', 60, "abc", LineKeyResult::Edited, "c"},
      {"", 29, 60, "\x1d", LineKeyResult::Edited, "\x1d"},
      {"", ' ', 60, " ", LineKeyResult::Edited, " "},
      {"", '~', 60, "~", LineKeyResult::Edited, "~"},
      {"abcd", 'e', 5, "abcde", LineKeyResult::Edited, "e"},
      {"abcde", 'f', 5, "abcde", LineKeyResult::Edited, ""},
      {std::string(60, 'x'), 'y', 60, std::string(60, 'x'), LineKeyResult::Edited, ""},
      {std::string(60, 'x'), 8, 60, std::string(59, 'x'), LineKeyResult::Edited, "\b \b"},
      {"abc", 13, 60, "abc", LineKeyResult::Enter, ""},
      {"", 13, 60, "", LineKeyResult::Enter, ""},
      {"abc", 0, 60, "abc", LineKeyResult::Control, ""},
      {"abc", 1, 60, "abc", LineKeyResult::Control, ""},
      {"abc", 9, 60, "abc", LineKeyResult::Control, ""},
      {"abc", 10, 60, "abc", LineKeyResult::Control, ""},
      {"abc", 27, 60, "abc", LineKeyResult::Control, ""},
      {"abc", 128, 60, "abc", LineKeyResult::Control, ""},
      {"abc", 255, 60, "abc", LineKeyResult::Control, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line '" + c.line + "' key " + std::to_string(c.key));
    std::string line = c.line;
    EXPECT_EQ(EditLineKey(line, static_cast<uint8_t>(c.key), c.maxLength), c.result);
    EXPECT_EQ(line, c.after);
    SendToCaller("|");  // marks the end of what this key echoed
    EXPECT_EQ(caller.Receive(c.echoed.size() + 1), c.echoed + "|");
  }
}

TEST_P(CallerConsoleTest, OrderlyEndDrainsThenClosesAndABoundedDrainGivesUp) {
  PtyCaller caller;
  ASSERT_EQ(OpenCallerPort(1), kSerialOpened);
  SendToCaller("Thanks for calling");
  DrainTransmitRing();
  EXPECT_TRUE(SerialTxEmpty());
  SerialClose();
  EXPECT_EQ(caller.Receive(18), "Thanks for calling");
  // A line that does not move: the drain stops after its polls and the close drops the rest.
  ASSERT_EQ(OpenCallerPort(1), kSerialOpened);
  caller.StopLine();
  SendToCaller("stuck");
  DrainTransmitRing();
  EXPECT_FALSE(SerialTxEmpty());
  SerialClose();
  caller.ResumeLine();
  EXPECT_EQ(caller.ReceiveAll(milliseconds(50)), "");
}

}  // namespace
}  // namespace tx::callerlink
