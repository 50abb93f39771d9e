// Reads served from a mapping of the file: as fresh as a read, against real second processes that
// write, grow and cut the file while it is mapped; a cut never raises SIGBUS in the reader.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace tx::platform {
namespace {

constexpr uint32_t kFileBytes = 64 * 1024;

// The byte the test files hold at `position` before anyone changes them.
uint8_t Pattern(uint32_t position) { return static_cast<uint8_t>(position * 7 + position / 251); }

class MappedReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream out(path_, std::ios::binary);
    for (uint32_t i = 0; i < kFileBytes; ++i) out.put(static_cast<char>(Pattern(i)));
    out.close();
    ASSERT_EQ(kDosOk, OpenFile(path_, OpenMode::ReadWriteDenyNone, handle_));
    if (!MapFileForReads(handle_)) GTEST_SKIP() << "the test directory is not on a local file system";
    ASSERT_TRUE(FileReadsMapped(handle_));
  }
  void TearDown() override {
    ClearFaults();
    if (handle_ != kNoHandle) CloseFile(handle_);
  }

  // Reads `length` bytes at `position` through `handle`; the bytes read come back.
  std::vector<uint8_t> Read(uint32_t position, uint32_t length, FileHandle handle = kNoHandle) {
    std::vector<uint8_t> bytes(length);
    uint32_t got = 0;
    EXPECT_EQ(kDosOk, ReadFileAt(handle == kNoHandle ? handle_ : handle, position, bytes, got));
    bytes.resize(got);
    return bytes;
  }
  // Reads the bytes until the mapping answers for their 64 KB stretch.
  void ReadUntilMapped(uint32_t position, uint32_t length) {
    for (int i = 0; i < kReadsBeforeMapping; ++i) {
      ASSERT_EQ(Expected(position, length), Read(position, length));
    }
  }
  static std::vector<uint8_t> Expected(uint32_t position, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; ++i) bytes[i] = Pattern(position + i);
    return bytes;
  }

  // Another process, run to its end: a shell command on the file ($1).
  void OtherProcess(const std::string& command, const std::string& input = {}) {
    tx::testing::ProgramRun run;
    run.program = "/bin/sh";
    run.arguments = {"-c", command, "sh", path_};
    run.environment = {{"PATH", "/usr/bin:/bin"}};
    if (!input.empty()) run.standardInput = input;
    tx::testing::ProgramResult result = tx::testing::RunProgram(run);
    ASSERT_EQ(0, result.exitStatus) << command << ": " << result.standardError;
  }

  tx::testing::TempDir temp_;
  std::string path_ = temp_ / "records.dat";
  FileHandle handle_ = kNoHandle;
};

TEST_F(MappedReadsTest, SeesAnotherProcesssWritesAndGrowthAtOnce) {
  ReadUntilMapped(40000, 300);
  OtherProcess("printf 'written elsewhere' | dd of=\"$1\" bs=1 seek=40010 conv=notrunc 2>/dev/null");
  std::vector<uint8_t> after = Read(40000, 300);
  EXPECT_EQ(std::string("written elsewhere"), std::string(after.begin() + 10, after.begin() + 27));
  EXPECT_EQ(Expected(40027, 10), std::vector<uint8_t>(after.begin() + 27, after.begin() + 37));

  OtherProcess("printf 'appended' >> \"$1\"");
  std::vector<uint8_t> tail = Read(kFileBytes - 2, 20);
  ASSERT_EQ(10u, tail.size()) << "the grown file's end, as a read finds it";
  EXPECT_EQ("appended", std::string(tail.begin() + 2, tail.end()));
  for (int i = 0; i <= kReadsBeforeMapping; ++i) {
    EXPECT_EQ(tail, Read(kFileBytes - 2, 10)) << "as a read, then from the mapping";
  }

  uint32_t written = 0;
  const std::vector<uint8_t> own = {'o', 'w', 'n'};
  ASSERT_EQ(kDosOk, WriteFileAt(handle_, kFileBytes + 100, own, written));
  EXPECT_EQ(own, Read(kFileBytes + 100, 3)) << "this process's own growth";
}

// The file is cut by another process (a repair, a copy over it) while this one has it mapped:
// every read answers as a read does at the file's new end, and none raises SIGBUS.
TEST_F(MappedReadsTest, AFileCutByAnotherProcessReadsAsItsEndNeverSigbus) {
  ReadUntilMapped(40000, 300);  // the file is one stretch: every read below is mapped first
  OtherProcess("truncate -s 5000 \"$1\"");
  EXPECT_TRUE(Read(40000, 300).empty()) << "past the new end";
  EXPECT_EQ(Expected(4900, 100), Read(4900, 200)) << "up to the new end";
  EXPECT_TRUE(Read(5000, 10).empty());

  OtherProcess("truncate -s 0 \"$1\"; printf 'fresh copy' > \"$1\"");  // a copy over it
  EXPECT_TRUE(Read(12000, 4).empty());
  std::vector<uint8_t> copy = Read(0, 100);
  EXPECT_EQ("fresh copy", std::string(copy.begin(), copy.end()));
}

// A cut through another handle of this process, or a create over the file, is known at once.
TEST_F(MappedReadsTest, CutsMadeInThisProcessEndTheMappedBytes) {
  ReadUntilMapped(4000, 1010);
  FileHandle other = kNoHandle;
  ASSERT_EQ(kDosOk, OpenFile(path_, OpenMode::ReadWriteDenyNone, other));
  ASSERT_EQ(kDosOk, SeekFile(other, 5000));
  uint32_t written = 0;
  ASSERT_EQ(kDosOk, WriteFile(other, {}, written));  // an empty write cuts
  EXPECT_TRUE(Read(5000, 10).empty()) << "not the zeros left in the cut page";
  EXPECT_EQ(Expected(4000, 1000), Read(4000, 1000));
  ASSERT_EQ(kDosOk, CloseFile(other));

  ASSERT_EQ(kDosOk, CreateFile(path_, other));
  EXPECT_TRUE(Read(0, 10).empty()) << "created anew: empty";
  ASSERT_EQ(kDosOk, CloseFile(other));
}

// The seam sees a mapped read as any read; a failed Map call leaves the reads to system calls;
// a handle's mapping ends with its close, so a number used again reads its new file.
TEST_F(MappedReadsTest, TheSeamAndTheCloseHoldForMappedReads) {
  ReadUntilMapped(100, 8);
  uint64_t reads = FileCallCount(FileCall::Read);
  FailNthCall(FileCall::Read, 2, EIO);
  EXPECT_EQ(Expected(100, 8), Read(100, 8));
  std::vector<uint8_t> bytes(8);
  uint32_t got = 9;
  EXPECT_EQ(kDosDriveNotReady, ReadFileAt(handle_, 100, bytes, got));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(reads + 2, FileCallCount(FileCall::Read));
  SetFaultHook({[](void*, FileCall call, FileHandle) { return FaultAnswer{0, call == FileCall::Read}; }});
  EXPECT_EQ(Expected(100, 4), Read(100, 8)) << "a short transfer moves half";

  FileHandle second = kNoHandle;
  ASSERT_EQ(kDosOk, OpenFile(path_, OpenMode::ReadOnlyDenyNone, second));
  FailNthCall(FileCall::Map, 1, EIO);
  EXPECT_FALSE(MapFileForReads(second));
  EXPECT_FALSE(FileReadsMapped(second));
  EXPECT_EQ(Expected(60000, 16), Read(60000, 16, second));
  ClearFaults();

  ASSERT_EQ(kDosOk, CloseFile(handle_));
  ASSERT_EQ(kDosOk, CloseFile(second));
  std::ofstream(temp_ / "other.dat") << "another file";
  ASSERT_EQ(kDosOk, OpenFile(temp_ / "other.dat", OpenMode::ReadWriteDenyNone, second));
  EXPECT_FALSE(FileReadsMapped(second));
  std::vector<uint8_t> other = Read(0, 100, second);
  EXPECT_EQ("another file", std::string(other.begin(), other.end()));
  handle_ = second;
}

// Outside a mapped read a SIGBUS is what it was before: the process ends by it.
TEST_F(MappedReadsTest, AnyOtherSigbusStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        int descriptor = open(path_.c_str(), O_RDWR);
        auto* bytes = static_cast<volatile uint8_t*>(
            mmap(nullptr, kFileBytes, PROT_READ, MAP_SHARED, descriptor, 0));
        if (ftruncate(descriptor, 0) != 0) _exit(0);
        _exit(bytes[kFileBytes - 1]);
      },
      "");
}

}  // namespace
}  // namespace tx::platform
