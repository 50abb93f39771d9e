// Keys typed at the node's own keyboard while the console waits for the caller. Standard input is
// a second pseudo-terminal standing for the local keyboard; this needs a process of its own, as
// the keyboard decides once whether standard input is a terminal.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "callerlink/callerlink.h"
#include "tests/callerlink/caller_line.h"

namespace tx::callerlink {
namespace {

using std::chrono::milliseconds;

TEST(LocalKeysTest, OperatorTypesForTheCallerAndExtendedKeysAreIgnored) {
  int keyboard = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(keyboard, 0);
  ASSERT_EQ(grantpt(keyboard), 0);
  ASSERT_EQ(unlockpt(keyboard), 0);
  int localTerminal = open(ptsname(keyboard), O_RDWR | O_NOCTTY);
  ASSERT_GE(localTerminal, 0);
  ASSERT_EQ(dup2(localTerminal, 0), 0);

  testing::PtyCaller caller;
  ASSERT_EQ(OpenCallerPort(1), kSerialOpened);
  ASSERT_EQ(write(keyboard, "\x1bOPk", 4), 4);  // F1, then "k"
  EXPECT_EQ(ReadCallerKey(), 'k');
  EXPECT_FALSE(CarrierLost);
  // The caller does not see what the operator typed.
  EXPECT_EQ(caller.ReceiveAll(milliseconds(20)), "");
  // The caller's own keys still come through.
  caller.Type("c");
  EXPECT_EQ(ReadCallerKey(), 'c');
  SerialClose();
  close(localTerminal);
  close(keyboard);
}

}  // namespace
}  // namespace tx::callerlink
