/*
 * Builds and takes down the board that the database tests run on, inside the test's own directory.
 * SetUp starts screen and engine, StartBoard fills the global configuration before StartEngine,
 * and OpenBoard opens both databases, starting the board first if the test has not. engineStarted_
 * ties these together and lets CloseBoard run both from a test and from TearDown.
 */
#include "tests/bbsdb/board_fixture.h"

#include <fstream>
#include <iterator>

#include "bbsdb/connection.h"
#include "bbsdb/record_fields.h"
#include "engine/check.h"
#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/page_buffer.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "frame/frame.h"
#include "platform/clock.h"
#include "platform/screen.h"

namespace tx::bbsdb {

namespace {

// Counts in the fixture's own readFault_, which is where FailedReads looks. An empty answer leaves
// the call alone.
platform::FaultAnswer FailReadsOfOneFile(BoardTest::ReadFault& fault, platform::FileCall call,
                                        platform::FileHandle handle) {
  if (call != platform::FileCall::Read || handle != fault.file) return {};
  ++fault.failed;
  return {fault.hostErrno, false};
}

}  // namespace

// Takes two digits per byte: "0A41" gives 0x0A, 0x41. A last unpaired digit is ignored, and
// std::stoi throws on a pair that does not start as a number.
Key HexKey(std::string_view hex) {
  Key key;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    key += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return key;
}

void BoardTest::FailReadsOf(platform::FileHandle file, int hostErrno) {
  // Replaces the whole state, so the count of failed reads starts again at 0.
  readFault_ = ReadFault{file, hostErrno, 0};
  platform::SetFaultHook(platform::FaultHookOn<FailReadsOfOneFile>(readFault_));
}

void BoardTest::SetUp() {
  platform::StartScreen();
  platform::SetDelayScale(1, 100);
  engine::EngineStartup();
  // RetryCount and LockName are globals and would carry over from an earlier test in the same
  // process.
  RetryCount = 0;
  LockName.clear();
}

void BoardTest::TearDown() {
  // Must come before CloseBoard, whose database check would otherwise run into the reads still set
  // to fail.
  platform::ClearFaults();
  CloseBoard();
  engine::EngineShutdown();
  platform::SetDelayScale(1, 1);
}

void BoardTest::StartBoard(uint16_t tailCount) {
  frame::CurrentProgram = frame::Program::PostDl;
  frame::NodeNumber = kNode;
  frame::HomePath = dir_.path().string() + "/";
  // Starts from a default record so that no setting changed by an earlier test, such as openMode,
  // survives.
  frame::Makewild = frame::MakewildRecord{};
  frame::Makewild.userDbPath = dir_.path().string() + "/";
  frame::Makewild.fileDbPath = dir_.path().string() + "/";
  frame::Makewild.networkType = 2;
  frame::Makewild.openMode = 0;
  // Sets the user record's length: 10 gives 870 + 4 * 10 = 910 bytes, and a database created so
  // does not open with 11.
  frame::Makewild.userTailCount = tailCount;
  StartEngine();
  ASSERT_TRUE(engine::AllocVarRecBuffer(512));
  engineStarted_ = true;
}

void BoardTest::OpenBoard() {
  if (!engineStarted_) StartBoard();
  OpenUserDatabase();
  OpenFileDatabase();
}

void BoardTest::CloseBoard() {
  if (!engineStarted_) return;
  for (int slot = kUserSlot; slot <= kFileSlot; ++slot) {
    // LockDatabase refuses a slot whose flag is set, so it is cleared even where no database is
    // open.
    Databases[slot].lockHeld = false;
    if (!Databases[slot].isOpen) continue;
    // Whatever a test did, the database's keys and records still agree.
    std::vector<std::string> faults;
    EXPECT_TRUE(engine::CheckDatabase(*Databases[slot].handle, faults));
    // Comparing with an empty list makes a failure print the fault texts themselves.
    EXPECT_EQ(faults, std::vector<std::string>{}) << "slot " << slot;
  }
  CloseDatabases();
  engine::ReleasePageBuffer();
  engine::FreeVarRecBuffer();
  LeaveEngine();
  engineStarted_ = false;
}

UserRecord BoardTest::NewUser(const std::string& name, const std::string& level,
                              uint16_t number, const std::string& altName) {
  UserRecord user = EmptyUserRecord();
  PutText(user.image, kUserName, kUserNameLength, name);
  PutText(user.image, kUserSecurityName, 30, level);
  PutText(user.image, kUserAltName, 30, altName);
  PutU16(user.image, kUserIndexedNumber, number);
  // Each tail byte holds the low byte of its offset (offset 900 would hold 132), so a tail moved
  // by one byte no longer matches.
  for (std::size_t i = kUserTail; i < user.image.size(); ++i) {
    user.image[i] = static_cast<uint8_t>(i);
  }
  return user;
}

int32_t BoardTest::AddUser(const std::string& name, const std::string& level, uint16_t number) {
  UserRecord user = NewUser(name, level, number);
  // EXPECT, because ASSERT cannot be used in a function that returns a value; the lookup runs even
  // after a failed add.
  EXPECT_TRUE(AddUserRecord(user)) << name;
  return FindUserRecordNumber(name);
}

// Trailing blanks are dropped so tests can compare the bare message. A dump that cannot be opened
// gives "".
std::string BoardTest::DumpedRow20() {
  std::ifstream in(dumpFile_);
  std::string line;
  for (int row = 1; row <= 20 && std::getline(in, line); ++row) {
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A file that cannot be opened gives an empty vector, so check the size before indexing.
std::vector<uint8_t> BoardTest::FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace tx::bbsdb
