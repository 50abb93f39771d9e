/*
 * Starts and stops the engine under different network types and checks the resulting station
 * numbers, locking and critical-error handling. A test puts environment settings in place, then
 * calls Start, which writes the NetworkType and StationNumber globals and runs InitEngine; the
 * outcome is read back from globals. State left by one case could therefore change the next, so
 * the fixture clears the settings and leaves the engine around each test.
 */
#include "engine/network.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine/status.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace tx::engine {
namespace {

// A setting that a new test puts into the environment belongs here too, or it survives into the
// cases that run after it.
const char* const kNetworkSettings[] = {"TX_MACHINE_NAME", "TX_NET_CONNECTION",
                                        "TX_NET_MAX_CONNECTIONS", "TX_NET_SERVICE"};

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNetworkSettings) unsetenv(name);
  }
  void TearDown() override {
    ExitEngine();
    for (const char* name : kNetworkSettings) unsetenv(name);
  }

  // Starts `type` with `preset` as the caller's station; returns the error code (0 = started).
  int Start(uint8_t type, int16_t preset = 7) {
    // ExitEngine sets StationNumber back to 0, so it has to run before the assignments below or
    // the preset would be lost.
    ExitEngine();
    NetworkType = type;
    StationNumber = preset;
    InitEngine(true);
    return EngineStatus.Ok ? 0 : EngineStatus.ErrorCode;
  }
};

TEST_F(NetworkTest, WithoutNetworkEveryTypeBecomesNetNone) {
  NetworkType = NetNetWare;
  StationNumber = 9;
  InitEngine(false);
  EXPECT_TRUE(EngineStatus.Ok);
  EXPECT_EQ(NetworkType, NetNone);
  EXPECT_EQ(StationNumber, 0);
  EXPECT_EQ(HighestStation, 0);
  EXPECT_TRUE(SingleUserMode);
  EXPECT_FALSE(NetworkActive);
  // Without a network both operations report success even for kNoHandle, and the unchanged count
  // shows that no Lock call was made.
  uint64_t locksBefore = platform::FileCallCount(platform::FileCall::Lock);
  EXPECT_TRUE(LockOperations.LockRegion(platform::kNoHandle, 0, 1));
  EXPECT_TRUE(LockOperations.UnlockRegion(platform::kNoHandle, 0, 1));
  EXPECT_EQ(platform::FileCallCount(platform::FileCall::Lock), locksBefore);
}

TEST_F(NetworkTest, StationNumbersPerType) {
  struct Case {
    uint8_t type;
    const char* setting;  // "NAME=value" or null
    int16_t preset;
    int expectedStation;  // 0: the start fails with 10310
  };
  // Stations run from 1 to 250. NetShareNameNumber adds one to the number ending the name, so
  // NODE249 gives 250 and NODE250 fails; the service types add one too (4 gives 5), while the
  // connection types take the number as it stands (17 gives 17). The first 15 characters of
  // STATIONNUMBER1234 end in 12, hence 13.
  const Case cases[] = {
      {NetShareCallerStation, nullptr, 250, 250},
      {NetShareCallerStation, nullptr, 1, 1},
      {NetShareCallerStation, nullptr, 251, 0},
      {NetShareCallerStation, nullptr, 0, 0},
      {8, nullptr, 5, 0},
      {NetShareNameHash, "TX_MACHINE_NAME=AB             ", 5, 134},
      {NetShareNameHash, "TX_MACHINE_NAME=               ", 5, 0},
      {NetShareNameNumber, "TX_MACHINE_NAME=NODE12", 5, 13},
      {NetShareNameNumber, "TX_MACHINE_NAME=NODE0", 5, 1},
      {NetShareNameNumber, "TX_MACHINE_NAME=NODE249", 5, 250},
      {NetShareNameNumber, "TX_MACHINE_NAME=NODE250", 5, 0},
      {NetShareNameNumber, "TX_MACHINE_NAME=NODE", 5, 0},
      // Only the first 15 characters count: the digits past them are not seen.
      {NetShareNameNumber, "TX_MACHINE_NAME=STATIONNUMBER1234", 5, 13},
      {NetNetWare, "TX_NET_CONNECTION=0", 5, 0},
      {NetNetWare, "TX_NET_CONNECTION=17", 5, 17},
      {NetNetWare, nullptr, 5, 0},
      {NetShareConnection, "TX_NET_CONNECTION=250", 5, 250},
      {NetShareConnection, "TX_NET_CONNECTION=251", 5, 0},
      {NetShareConnection, "TX_NET_CONNECTION=x3", 5, 0},
      {NetShareInt38, "TX_NET_SERVICE=4", 5, 5},
      {NetShareInt38, "TX_NET_SERVICE=250", 5, 0},
      {NetShareInt38, nullptr, 5, 0},
      {NetShareInt7F, "TX_NET_SERVICE=0", 5, 1},
      {NetShareInt7F, nullptr, 5, 0},
  };
  for (const Case& c : cases) {
    // gtest runs SetUp once per test, not per row, so it is called by hand: a row without a
    // setting must not see the previous row's variable.
    SetUp();
    // putenv places the string itself in the environment instead of a copy; a literal lives as
    // long as the program, so the entry stays valid.
    if (c.setting != nullptr) putenv(const_cast<char*>(c.setting));
    // A failed start leaves the NetNone state of the previous ExitEngine in place.
    int error = Start(c.type, c.preset);
    std::string label = "type " + std::to_string(c.type) + " " + (c.setting ? c.setting : "");
    if (c.expectedStation == 0) {
      EXPECT_EQ(error, 10310) << label;
      EXPECT_EQ(StationNumber, c.preset) << label;
      EXPECT_EQ(HighestStation, 0) << label;
    } else {
      EXPECT_EQ(error, 0) << label;
      EXPECT_EQ(StationNumber, c.expectedStation) << label;
      EXPECT_TRUE(NetworkActive) << label;
      EXPECT_FALSE(SingleUserMode) << label;
    }
  }
}

// SetUp has removed TX_MACHINE_NAME, so the name depends on the machine running the test and only
// the range of its hash can be checked.
TEST_F(NetworkTest, MachineNameFallsBackToTheHostName) {
  ASSERT_EQ(Start(NetShareNameHash), 0);
  EXPECT_GE(StationNumber, 1);
  EXPECT_LE(StationNumber, 250);
}

TEST_F(NetworkTest, NetWareServerConnectionCount) {
  struct Case {
    const char* setting;
    int expectedHighest;
  };
  const Case cases[] = {
      {"TX_NET_MAX_CONNECTIONS=100", 100},
      {"TX_NET_MAX_CONNECTIONS=1000", 250},
      {nullptr, 250},
      // Fewer connections than this station's own number: its slot must still exist.
      {"TX_NET_MAX_CONNECTIONS=3", 17},
  };
  for (const Case& c : cases) {
    SetUp();
    putenv(const_cast<char*>("TX_NET_CONNECTION=17"));
    if (c.setting != nullptr) putenv(const_cast<char*>(c.setting));
    ASSERT_EQ(Start(NetNetWare), 0);
    EXPECT_EQ(HighestStation, c.expectedHighest) << (c.setting ? c.setting : "unset");
  }
}

TEST_F(NetworkTest, FileSharingLocksConflictBetweenOpensAndStopAfterExit) {
  testing::TempDir dir;
  std::string path = dir / "LOCKS.DIA";
  platform::FileHandle first = platform::kNoHandle;
  platform::FileHandle second = platform::kNoHandle;
  ASSERT_EQ(platform::CreateFile(path, first), 0);
  ASSERT_EQ(platform::OpenFile(path, platform::OpenMode::ReadWriteDenyNone, second), 0);
  ASSERT_EQ(Start(NetShareCallerStation, 3), 0);
  EXPECT_EQ(HighestStation, 250);
  // Offset 3 and length 251 cover bytes 3..253, so the second handle is refused byte 6 but gets
  // byte 0.
  EXPECT_TRUE(LockOperations.LockRegion(first, 3, 251));
  EXPECT_FALSE(LockOperations.LockRegion(second, 6, 1));
  EXPECT_TRUE(LockOperations.LockRegion(second, 0, 1));
  EXPECT_TRUE(LockOperations.UnlockRegion(first, 3, 251));
  EXPECT_TRUE(LockOperations.LockRegion(second, 6, 1));
  EXPECT_TRUE(LockOperations.UnlockRegion(second, 6, 1));
  EXPECT_TRUE(LockOperations.UnlockRegion(second, 0, 1));

  ExitEngine();
  EXPECT_TRUE(EngineStatus.Ok);
  EXPECT_EQ(StationNumber, 0);
  EXPECT_TRUE(SingleUserMode);
  // Once the engine is left, LockRegion returns true even on a real handle, without making a Lock
  // call.
  uint64_t locksBefore = platform::FileCallCount(platform::FileCall::Lock);
  EXPECT_TRUE(LockOperations.LockRegion(first, 0, 1));
  EXPECT_EQ(platform::FileCallCount(platform::FileCall::Lock), locksBefore);
  platform::CloseFile(first);
  platform::CloseFile(second);
}

int previousHandlerCalls = 0;
void CountingHandler(const platform::CriticalError&) { ++previousHandlerCalls; }

TEST_F(NetworkTest, NetworkHandlerPassesOtherCriticalErrorsOn) {
  platform::CriticalErrorHandler outer = platform::SetCriticalErrorHandler(CountingHandler);
  ASSERT_EQ(Start(NetShareCallerStation, 4), 0);
  // SetCriticalErrorHandler returns the handler it replaces; swapping in null is how the test gets
  // hold of the network's handler, and the next line puts it back.
  platform::CriticalErrorHandler network = platform::SetCriticalErrorHandler(nullptr);
  platform::SetCriticalErrorHandler(network);
  ASSERT_NE(network, CountingHandler);

  ClearStatus();
  previousHandlerCalls = 0;
  network(platform::CriticalError{0, 0});  // write protected
  EXPECT_EQ(previousHandlerCalls, 1);
  EXPECT_FALSE(TemporaryErrorFlag);
  EXPECT_FALSE(DriveNotReadyFlag);
  network(platform::CriticalError{12, 2});  // a temporary situation
  EXPECT_TRUE(TemporaryErrorFlag);
  ClearStatus();
  network(platform::CriticalError{2, 0});  // drive not ready
  EXPECT_TRUE(TemporaryErrorFlag);
  EXPECT_EQ(previousHandlerCalls, 1);

  ExitEngine();  // LeaveNetwork puts the previous handler back
  // One call does both jobs: it restores the handler from before the test and reveals that
  // CountingHandler was the current one.
  EXPECT_EQ(platform::SetCriticalErrorHandler(outer), CountingHandler);
}

}  // namespace
}  // namespace tx::engine
