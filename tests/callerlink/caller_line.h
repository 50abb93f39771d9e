// The caller's side of the line for the tests: a real pseudo-terminal pair, the test holding the
// master as the caller's modem and the driver opening the slave through TX_COM1, or a socket pair
// handed over as fd:K.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tx::testing {

class PtyCaller {
 public:
  // Opens the pair and points TX_COM1 at the slave.
  PtyCaller();
  ~PtyCaller();
  PtyCaller(const PtyCaller&) = delete;
  PtyCaller& operator=(const PtyCaller&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  // The test's own descriptor of the slave, to look at the terminal from the program's side.
  int slave() const { return slave_; }

  // The caller types: bytes written to the master.
  void Type(std::string_view bytes);
  // Waits until `count` bytes wait on the slave's side (the kernel delivers them asynchronously).
  bool WaitUntilWaiting(size_t count);
  // Bytes waiting on the slave's side, not yet taken by the driver.
  size_t Waiting() const;
  // What the caller received: reads the master until `count` bytes came or `patience` passed.
  std::string Receive(size_t count, std::chrono::milliseconds patience = std::chrono::seconds(5));
  // Everything that reaches the caller within `patience`.
  std::string ReceiveAll(std::chrono::milliseconds patience);

  // The line stops and resumes taking bytes from the program (flow control on the slave).
  void StopLine();
  void ResumeLine();
  // The caller hangs up: the master is closed.
  void HangUp();

  termios Settings() const;
  void SetSettings(const termios& settings);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

// A socket pair; the driver's end is named by TX_COM1=fd:K (or `prefix` K: "telnet:"). The
// caller's end is close-on-exec, so a program the test starts holds the driver's end only.
class SocketCaller {
 public:
  enum Kind { Local, Tcp };  // a Unix socket pair, or a TCP connection on the loopback
  explicit SocketCaller(const std::string& prefix = "fd:", Kind kind = Local);
  ~SocketCaller();
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;

  int programEnd() const { return program_; }
  void Type(std::string_view bytes);
  std::string Receive(size_t count, std::chrono::milliseconds patience = std::chrono::seconds(5));
  void HangUp();
  // The caller's end goes with a reset (TCP: SO_LINGER of 0), not an orderly close.
  void Reset();

 private:
  int caller_ = -1;
  int program_ = -1;
};

// A listening TCP socket on the loopback (close-on-exec), on a port of the system's choice:
// `port`. -1 when none can be made.
int ListenOnLoopback(int& port);

// Setting TX_COM1 for one test.
void SetComDevice(const std::string& value);

// Termios equality over every field the driver could change.
bool SameSettings(const termios& a, const termios& b);

}  // namespace tx::testing
