/*
 * Plays the caller at the far end of a line, over a pseudo-terminal or a pair of connected
 * sockets. Each constructor makes both ends and names the program's end in TX_COM1, so the caller
 * must exist before the program opens its port; the destructor closes the ends and unsets the
 * variable. That variable belongs to the whole process, so a second caller alive at the same time
 * would replace the first one's device. Both kinds send through WriteAll and receive through
 * ReadUntil, and Check turns a failed step into a test failure.
 */
#include "tests/callerlink/caller_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace tx::testing {
namespace {

// The failure is non-fatal, which also lets constructors use it; code that cannot go on must
// return by itself. Call it straight after the system call, while errno still belongs to that
// call.
void Check(bool ok, const char* what) {
  if (!ok) ADD_FAILURE() << what << ": " << std::strerror(errno);
}

void WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(descriptor, bytes.data(), bytes.size());
    Check(put > 0, "write");
    // Without this return a failed write would loop forever, as `bytes` would never get shorter.
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
}

// Returns what arrived, which may be fewer than `count` bytes: a timeout, a closed line and a read
// error all end it quietly, and the caller's comparison shows the gap.
std::string ReadUntil(int descriptor, size_t count, std::chrono::milliseconds patience) {
  std::string got;
  // One deadline covers the whole read, so bytes trickling in do not extend the wait. The steady
  // clock is immune to changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (got.size() < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd state{descriptor, POLLIN, 0};
    if (poll(&state, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[512];
    // Never takes more than was asked for, so later bytes stay for the next call: for 600 bytes it
    // reads at most 512, then at most 88.
    ssize_t n = read(descriptor, chunk, std::min(sizeof chunk, count - got.size()));
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace

PtyCaller::PtyCaller() {
  // Close-on-exec, so a program started by the test never holds the caller's end: closing it
  // is then a hang-up.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(master_ >= 0, "posix_openpt");
  if (master_ < 0) return;
  // The caller's side never reaches a program the test starts: a child holding it open would keep
  // the line up after HangUp.
  Check(fcntl(master_, F_SETFD, FD_CLOEXEC) == 0, "fcntl");
  Check(grantpt(master_) == 0 && unlockpt(master_) == 0, "unlockpt");
  slavePath_ = ptsname(master_);
  // Holding the slave open here keeps the terminal alive after the program closes its own
  // descriptor, so output can still be received and settings inspected. O_NOCTTY keeps it from
  // becoming the test's controlling terminal.
  slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
  Check(slave_ >= 0, "open slave");
  SetComDevice(slavePath_);
}

PtyCaller::~PtyCaller() {
  // Skipped after HangUp, since the old number could by then belong to another open file.
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  unsetenv("TX_COM1");
}

void PtyCaller::Type(std::string_view bytes) { WriteAll(master_, bytes); }

size_t PtyCaller::Waiting() const {
  int count = 0;
  Check(ioctl(slave_, FIONREAD, &count) == 0, "FIONREAD");
  return static_cast<size_t>(count);
}

bool PtyCaller::WaitUntilWaiting(size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Waiting() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string PtyCaller::Receive(size_t count, std::chrono::milliseconds patience) {
  return ReadUntil(master_, count, patience);
}

std::string PtyCaller::ReceiveAll(std::chrono::milliseconds patience) {
  // The count can't be reached, so on a working line this takes the full `patience`, even when
  // nothing arrives.
  return ReadUntil(master_, SIZE_MAX, patience);
}

// Flow control belongs to the terminal, not to a descriptor, so stopping it through the test's own
// slave also holds back what the program writes.
void PtyCaller::StopLine() { Check(tcflow(slave_, TCOOFF) == 0, "tcflow"); }
void PtyCaller::ResumeLine() { Check(tcflow(slave_, TCOON) == 0, "tcflow"); }

void PtyCaller::HangUp() {
  close(master_);
  master_ = -1;
}

termios PtyCaller::Settings() const {
  termios settings{};
  Check(tcgetattr(slave_, &settings) == 0, "tcgetattr");
  return settings;
}

void PtyCaller::SetSettings(const termios& settings) {
  Check(tcsetattr(slave_, TCSANOW, &settings) == 0, "tcsetattr");
}

namespace {

// A TCP connection on the loopback: the connecting end and the accepted one.
void TcpPair(int ends[2]) {
  int port = 0;
  const int listener = ListenOnLoopback(port);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  ends[0] = socket(AF_INET, SOCK_STREAM, 0);
  // Connecting before accepting works in one thread because the kernel completes the connection
  // into the listener's queue.
  Check(connect(ends[0], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "connect");
  ends[1] = accept(listener, nullptr, nullptr);
  Check(ends[1] >= 0, "accept");
  // The accepted connection is independent of the listener and stays open.
  close(listener);
}

}  // namespace

SocketCaller::SocketCaller(const std::string& prefix, Kind kind) {
  int ends[2] = {-1, -1};
  if (kind == Tcp) {
    TcpPair(ends);
  } else {
    Check(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "socketpair");
  }
  caller_ = ends[0];
  program_ = ends[1];
  // Only the caller's end is marked; the program's end has to survive an exec, because TX_COM1
  // names it by number.
  Check(fcntl(caller_, F_SETFD, FD_CLOEXEC) == 0, "fcntl");
  SetComDevice(prefix + std::to_string(program_));
}

SocketCaller::~SocketCaller() {
  if (caller_ >= 0) close(caller_);
  close(program_);
  unsetenv("TX_COM1");
}

void SocketCaller::Type(std::string_view bytes) { WriteAll(caller_, bytes); }

std::string SocketCaller::Receive(size_t count, std::chrono::milliseconds patience) {
  return ReadUntil(caller_, count, patience);
}

void SocketCaller::HangUp() {
  close(caller_);
  caller_ = -1;
}

void SocketCaller::Reset() {
  const linger abort{1, 0};
  // Must be set while the socket is still open, as it changes what the close in HangUp does:
  // unsent data is dropped and the peer gets a reset.
  Check(setsockopt(caller_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) == 0, "SO_LINGER");
  HangUp();
}

int ListenOnLoopback(int& port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at 0, so bind picks a free one and getsockname then reports it. The chain
  // stops at the first failing call, which keeps that call's errno for Check.
  const bool listening =
      listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  Check(listening, "listen");
  if (!listening) {
    if (listener >= 0) close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

void SetComDevice(const std::string& value) { setenv("TX_COM1", value.c_str(), 1); }

// Compares field by field, as a memcmp of whole structures would also compare any padding.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace tx::testing
