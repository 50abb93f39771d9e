// The serial port driver on a real pseudo-terminal and a real socket pair.
#include "callerlink/serial_driver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/process_end.h"
#include "tests/callerlink/caller_line.h"
#include "tests/support/temp_dir.h"

namespace tx::callerlink {
namespace {

using std::chrono::milliseconds;
using testing::PtyCaller;
using testing::SocketCaller;

// The driver functions take no handle, so the open port is one shared state of the whole process.
// The fixture closes it on both sides of each test; a port left open would make the next open
// answer kSerialAlreadyOpen.
class SerialDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { SerialClose(); }
  // The callers are locals of the tests, so this close runs after they are gone. A test that
  // checks what closing does to the line has to call SerialClose itself.
  void TearDown() override { SerialClose(); }

  // Answers the status SerialOpen stored. It starts at 99, so an open that stores nothing is not
  // read as an uninitialised value.
  static uint16_t Open(uint16_t port = 1) {
    uint16_t status = 99;
    SerialOpen(port, status);
    return status;
  }

  // Everything waiting in the receive ring, in order.
  static std::string Drain() {
    // SerialRxEmpty also fetches from the line into the ring, so the loop can return more than one
    // ring's worth. It stops at the first moment nothing is there, so tests wait for the typed
    // bytes before they call it.
    std::string got;
    while (!SerialRxEmpty()) got.push_back(static_cast<char>(SerialReadByte()));
    return got;
  }
};

// The bytes 00h to FFh in ascending order. The counter is an int because a byte-sized one would
// wrap from 255 to 0 and the loop would not end.
std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

TEST_F(SerialDriverTest, PortsThatDoNotOpenAnswerTheirStatusAndActAsNoPort) {
  tx::testing::TempDir dir;
  std::ofstream(dir / "plain.txt") << "not a terminal";
  // A pipe's end is an open descriptor that is neither a terminal nor a socket, so it has to be
  // refused under both fd: and telnet:.
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  struct Case {
    uint16_t port;
    std::string device;  // TX_COM1
    uint16_t status;
  } cases[] = {
      {0, "/dev/null", kSerialBadPort},
      {5, "/dev/null", kSerialBadPort},
      {255, "/dev/null", kSerialBadPort},
      {1, dir / "missing", kSerialNoUart},
      {1, "/dev/null", kSerialNoUart},  // a character device, but no terminal
      {1, dir / "plain.txt", kSerialNoUart},
      {1, dir.path().string(), kSerialNoUart},
      {1, "", kSerialNoUart},
      {1, "fd:", kSerialNoUart},
      {1, "fd:x", kSerialNoUart},
      {1, "fd:-1", kSerialNoUart},
      {1, "fd:987", kSerialNoUart},  // not open
      {1, "fd:" + std::to_string(pipeEnds[1]), kSerialNoUart},
      {1, "telnet:" + std::to_string(pipeEnds[1]), kSerialNoUart},
      {1, "telnet:987", kSerialNoUart},
      {1, "telnet:-3", kSerialNoUart},
      {1, "telnet", kSerialNoUart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.port) + " " + c.device);
    testing::SetComDevice(c.device);
    // No close stands between the cases. An open that failed but still held the port would turn
    // the next case's status into kSerialAlreadyOpen.
    EXPECT_EQ(Open(c.port), c.status);
    EXPECT_FALSE(SerialCarrier());
    EXPECT_TRUE(SerialTxEmpty());
    EXPECT_TRUE(SerialRxEmpty());
    EXPECT_EQ(SerialReadByte(), 0);
    SerialSendString("dropped");
    // All 256 places still free after the send shows that the text was discarded, not queued for a
    // later open.
    EXPECT_EQ(SerialTxFree(), 256);
  }
  std::string left;
  // The file is read back because a refused device must come through the attempt unwritten and
  // untruncated.
  std::getline(std::ifstream(dir / "plain.txt"), left);
  EXPECT_EQ(left, "not a terminal");
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST_F(SerialDriverTest, SecondOpenIsRefusedAndTheOpenPortGoesOn) {
  PtyCaller caller;
  ASSERT_EQ(Open(), kSerialOpened);
  SerialSendString("one");
  EXPECT_EQ(Open(), kSerialAlreadyOpen);
  // Another port number is refused in the same way: the driver holds one port at a time, whichever
  // number is asked for.
  EXPECT_EQ(Open(2), kSerialAlreadyOpen);
  SerialSendString("two");
  EXPECT_EQ(caller.Receive(6), "onetwo");
  caller.Type("back");
  ASSERT_TRUE(caller.WaitUntilWaiting(4));
  EXPECT_EQ(Drain(), "back");
}

TEST_F(SerialDriverTest, EveryByteValuePassesUnchangedBothWays) {
  PtyCaller caller;
  ASSERT_EQ(Open(), kSerialOpened);
  const std::string bytes = AllByteValues();
  // The receive ring holds 128 bytes, so the 256 values go in as two parts, 0 to 127 and 128 to
  // 255. Among them are the bytes a cooked terminal would act on, such as 03h, 0Dh, 11h and 13h.
  for (size_t start = 0; start < bytes.size(); start += kReceiveRingSize) {
    const std::string part = bytes.substr(start, kReceiveRingSize);
    caller.Type(part);
    ASSERT_TRUE(caller.WaitUntilWaiting(part.size()));
    EXPECT_EQ(Drain(), part);
  }
  SerialSendString(bytes);
  EXPECT_EQ(caller.Receive(bytes.size()), bytes);
}

TEST_F(SerialDriverTest, ReceiveRingTakesWhatFitsAndLeavesTheRestWithTheHost) {
  PtyCaller caller;
  ASSERT_EQ(Open(), kSerialOpened);
  std::string arrived;
  // The values run from 1 to 250 and then start again at 1, so the pattern does not line up with
  // the 128-byte ring. A block lost or repeated at a ring boundary shows as a mismatch.
  for (int i = 0; i < 300; ++i) arrived.push_back(static_cast<char>(1 + i % 250));
  caller.Type(arrived);
  ASSERT_TRUE(caller.WaitUntilWaiting(300));
  // One call fills the ring; the 172 bytes it has no room for wait on the line, none dropped.
  EXPECT_FALSE(SerialRxEmpty());
  EXPECT_EQ(caller.Waiting(), 300u - kReceiveRingSize);
  // The 300 bytes come out as 128 already in the ring, then refills of 128 and 44, still in the
  // order they were typed.
  EXPECT_EQ(Drain(), arrived);
  EXPECT_EQ(caller.Waiting(), 0u);
  caller.Type("Z");
  ASSERT_TRUE(caller.WaitUntilWaiting(1));
  EXPECT_EQ(Drain(), "Z");
}

TEST_F(SerialDriverTest, TransmitRingHolds256WhileTheLineIsStoppedAndSendsThemInOrder) {
  PtyCaller caller;
  ASSERT_EQ(Open(), kSerialOpened);
  caller.StopLine();
  std::string queued;
  for (int i = 0; i < 256; ++i) queued.push_back(static_cast<char>('A' + i % 26));
  SerialSendString(queued.substr(0, 100));
  // With the line stopped nothing leaves the ring, so 100 queued bytes leave 256 - 100 = 156
  // places. The next 156 bytes fill it exactly.
  EXPECT_EQ(SerialTxFree(), 156);
  SerialSendString(queued.substr(100));
  EXPECT_EQ(SerialTxFree(), 0);
  EXPECT_FALSE(SerialTxEmpty());
  EXPECT_EQ(caller.ReceiveAll(milliseconds(50)), "");
  caller.ResumeLine();
  // Nothing else calls the driver after the line resumes, so this query has to find the queue gone
  // without another send to push it out.
  EXPECT_TRUE(SerialTxEmpty());
  EXPECT_EQ(SerialTxFree(), 256);
  EXPECT_EQ(caller.Receive(256), queued);
  // The ring wraps: positions go round past 256 back to 1.
  SerialSendString("wrapped");
  EXPECT_EQ(caller.Receive(7), "wrapped");
}

// Settings opposed to raw 8N1 in each group: seven bits, parity, two stop bits, echo, line editing
// and flow control. A flag the driver fails to change, or to put back, therefore shows.
termios BoardSettings(termios settings) {
  settings.c_iflag = ICRNL | IXON | IXOFF | BRKINT | INPCK | ISTRIP;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  settings.c_cflag = CS7 | PARENB | CSTOPB | HUPCL | CREAD;
  settings.c_cc[VMIN] = 4;
  settings.c_cc[VTIME] = 7;
  // The speed is set after c_cflag is assigned, because on Linux the speed bits live in that field
  // and the assignment would wipe them.
  cfsetispeed(&settings, B2400);
  cfsetospeed(&settings, B2400);
  return settings;
}

TEST_F(SerialDriverTest, OwnedLineIsRaw8N1WithoutHangUpOnCloseAndKeepsItsSpeed) {
  PtyCaller caller;
  caller.SetSettings(BoardSettings(caller.Settings()));
  ASSERT_EQ(Open(), kSerialOpened);
  const termios owned = caller.Settings();
  EXPECT_EQ(owned.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(owned.c_cflag & (PARENB | CSTOPB | HUPCL), 0u);
  EXPECT_EQ(owned.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(owned.c_oflag & OPOST, 0u);
  EXPECT_EQ(owned.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP | INPCK | BRKINT), 0u);
  EXPECT_EQ(cfgetospeed(&owned), static_cast<speed_t>(B2400));
  EXPECT_EQ(cfgetispeed(&owned), static_cast<speed_t>(B2400));
}

TEST_F(SerialDriverTest, CloseDropsQueuedBytesAndLeavesTheSettingsAsFound) {
  PtyCaller caller;
  caller.SetSettings(BoardSettings(caller.Settings()));
  // Read back from the terminal instead of keeping the requested values, since a terminal may
  // adjust what it is asked for. The comparison needs what was really in force before the open.
  const termios found = caller.Settings();
  ASSERT_EQ(Open(), kSerialOpened);
  caller.StopLine();
  SerialSendString(std::string(100, 'q'));
  // Proves that the 100 bytes are still queued when the port closes; otherwise the silence after
  // ResumeLine would prove nothing.
  EXPECT_EQ(SerialTxFree(), 156);
  SerialClose();
  EXPECT_TRUE(testing::SameSettings(caller.Settings(), found));
  caller.ResumeLine();
  EXPECT_EQ(caller.ReceiveAll(milliseconds(100)), "");
  EXPECT_EQ(SerialTxFree(), 256);
  EXPECT_FALSE(SerialCarrier());
  SerialClose();  // closing a closed port: nothing
  // The rings start empty at the next open.
  ASSERT_EQ(Open(), kSerialOpened);
  EXPECT_TRUE(SerialTxEmpty());
  EXPECT_TRUE(SerialRxEmpty());
}

TEST_F(SerialDriverTest, CallerHangingUpDropsTheCarrierAndTheQueue) {
  PtyCaller caller;
  ASSERT_EQ(Open(), kSerialOpened);
  EXPECT_TRUE(SerialCarrier());
  // The stopped line keeps the text in the ring, so the hang-up happens with bytes still queued.
  caller.StopLine();
  SerialSendString("never seen");
  caller.HangUp();
  EXPECT_FALSE(SerialCarrier());
  // The dead line swallows what is queued, so the orderly end's drain finishes at once.
  EXPECT_TRUE(SerialTxEmpty());
  SerialSendString("still queued into nothing");
  EXPECT_TRUE(SerialTxEmpty());
}

TEST_F(SerialDriverTest, InheritedTerminalIsUsedWithoutChangingTheBoardsDescriptor) {
  PtyCaller caller;
  caller.SetSettings(BoardSettings(caller.Settings()));
  const termios found = caller.Settings();
  // File status flags such as O_NONBLOCK belong to the open file description, which duplicated
  // descriptors share. Setting one through a duplicate would change the board's descriptor too.
  const int boardFlags = fcntl(caller.slave(), F_GETFL);
  testing::SetComDevice("fd:" + std::to_string(caller.slave()));
  ASSERT_EQ(Open(), kSerialOpened);
  EXPECT_EQ(fcntl(caller.slave(), F_GETFL), boardFlags);  // still blocking for the board
  EXPECT_TRUE(SerialCarrier());
  SerialSendString("over fd");
  EXPECT_EQ(caller.Receive(7), "over fd");
  SerialClose();
  EXPECT_NE(fcntl(caller.slave(), F_GETFD), -1);  // the board's descriptor stays open
  EXPECT_TRUE(testing::SameSettings(caller.Settings(), found));
}

TEST_F(SerialDriverTest, InheritedSocketCarriesBytesAndItsPeerIsTheCarrier) {
  SocketCaller caller;
  const int boardFlags = fcntl(caller.programEnd(), F_GETFL);
  ASSERT_EQ(Open(), kSerialOpened);
  EXPECT_TRUE(SerialCarrier());
  const std::string bytes = AllByteValues();
  SerialSendString(bytes);
  EXPECT_EQ(caller.Receive(bytes.size()), bytes);
  caller.Type(bytes.substr(0, 128));
  std::string got;
  // Up to 5000 tries a millisecond apart, so a slow delivery is waited for and a lost byte fails
  // the test after some seconds instead of hanging it.
  for (int tries = 0; got.size() < 128 && tries < 5000; ++tries) {
    while (!SerialRxEmpty()) got.push_back(static_cast<char>(SerialReadByte()));
    usleep(1000);
  }
  EXPECT_EQ(got, bytes.substr(0, 128));
  EXPECT_EQ(fcntl(caller.programEnd(), F_GETFL), boardFlags);
  caller.HangUp();
  EXPECT_FALSE(SerialCarrier());
  SerialSendString("no SIGPIPE");  // writing to a gone peer must not end the process
  EXPECT_TRUE(SerialTxEmpty());
  SerialClose();
  EXPECT_NE(fcntl(caller.programEnd(), F_GETFD), -1);
}

// What the driver receives of `bytes` the caller types, once it has read them all off the line.
std::string ReceivedWhole(SocketCaller& caller, const std::string& bytes) {
  caller.Type(bytes);
  std::string got;
  // Starts at 1 so the loop body runs at least once. The length of the result cannot end the loop,
  // because telnet commands are read off the line without yielding data; the socket's count of
  // unread bytes does.
  int unread = 1;
  for (int tries = 0; unread > 0 && tries < 5000; ++tries) {
    while (!SerialRxEmpty()) got.push_back(static_cast<char>(SerialReadByte()));
    ioctl(caller.programEnd(), FIONREAD, &unread);
  }
  return got;
}

// What the driver received of `arrived` written to the caller's end in two parts, the first
// read off the line before the second is written: a command split across two reads.
std::string ReceivedInTwoReads(SocketCaller& caller, const std::string& arrived, size_t split) {
  // The first part is read in a statement of its own. Inside a single + expression the two calls
  // could run in either order.
  std::string got = ReceivedWhole(caller, arrived.substr(0, split));
  return got + ReceivedWhole(caller, arrived.substr(split));
}

TEST_F(SerialDriverTest, TelnetLineTakesTheCommandsOutAndSendsFFhDoubled) {
  SocketCaller caller("telnet:");
  ASSERT_EQ(Open(), kSerialOpened);
  // IAC IAC, a window size, CR NUL, CR LF, a negotiation and a keep-alive.
  const std::string arrived = std::string("a\xff\xff" "b\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0" "c"
                                          "\r\x00" "d\r\n\xff\xfd\x01\xff\xf1" "e", 25);
  // FFh FFh becomes one FFh, CR NUL and CR LF each become one CR, and the window size, the
  // negotiation and the keep-alive leave nothing. The 25 bytes shrink to 8.
  const std::string data = "a\xff" "bc\rd\re";
  // The port stays open over all 25 splits, so each pass also depends on the one before having
  // left the decoder between commands.
  for (size_t split = 0; split < arrived.size(); ++split) {
    EXPECT_EQ(ReceivedInTwoReads(caller, arrived, split), data) << "split at " << split;
  }
  std::string doubled;
  // Only FFh is doubled, so 256 bytes become 257 on the line. CR goes out as it is, with no NUL
  // added.
  for (char byte : AllByteValues()) doubled += byte == '\xff' ? "\xff\xff" : std::string(1, byte);
  SerialSendString(AllByteValues());
  EXPECT_EQ(caller.Receive(doubled.size()), doubled);
  EXPECT_TRUE(SerialTxEmpty());
}

TEST_F(SerialDriverTest, TelnetCommandHalfReadBeforeAClosedPortEndsAfterItsReopen) {
  // TXPOSTUL closes the port around its scan while the caller stays on the line.
  SocketCaller caller("telnet:");
  ASSERT_EQ(Open(), kSerialOpened);
  // The first read ends inside a window size subnegotiation, after its option and one byte of its
  // body.
  EXPECT_EQ(ReceivedWhole(caller, std::string("a\xff\xfa\x1f\x00", 5)), "a");
  SerialClose();
  ASSERT_EQ(Open(), kSerialOpened);
  // The decoder's state has to outlive the close, unlike the rings, which start empty. If it were
  // reset, the rest of the body would arrive as keys, beginning with 50h, a "P".
  EXPECT_EQ(ReceivedWhole(caller, std::string("\x50\x00\x19\xff\xf0" "b", 6)), "b");
}

TEST_F(SerialDriverTest, TelnetPeerThatClosesOrResetsIsALostCarrierAtOnce) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    SocketCaller caller("telnet:", SocketCaller::Tcp);
    ASSERT_EQ(Open(), kSerialOpened);
    EXPECT_TRUE(SerialCarrier());
    // These two bytes are left unread, so the loss of the carrier has to be noticed even while
    // data still waits in front of the end of the stream.
    caller.Type("ab");
    if (reset) {
      caller.Reset();
    } else {
      caller.HangUp();
    }
    // The loopback delivers the end a moment later; no timeout of the driver's is waited for.
    for (int tries = 0; tries < 5000 && SerialCarrier(); ++tries) usleep(1000);
    EXPECT_FALSE(SerialCarrier());
    SerialSendString("into nothing");
    EXPECT_TRUE(SerialTxEmpty());
    // Closes before the second pass, whose open would otherwise be refused as already open.
    SerialClose();
  }
}

TEST_F(SerialDriverTest, EndHookGivesThePortBackWhenTheProcessEndsElsewhere) {
  PtyCaller caller;
  caller.SetSettings(BoardSettings(caller.Settings()));
  const termios found = caller.Settings();
  // The fast style forks the child straight from this process, so it runs with the caller set up
  // above. Exit status 90 marks an open that failed, 7 the end that was asked for.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        InstallSerialEndHook();
        uint16_t status = 99;
        SerialOpen(1, status);
        if (status != kSerialOpened) _exit(90);
        SerialSendString("queued at the end");
        platform::EndProcess(7);
      },
      ::testing::ExitedWithCode(7), "");
  // Settings belong to the terminal, not to a process, so the parent can see here what the ended
  // child left behind.
  EXPECT_TRUE(testing::SameSettings(caller.Settings(), found));
}

}  // namespace
}  // namespace tx::callerlink
