// File calls on real files, with failures injected through the fault seam.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "tests/support/temp_dir.h"

namespace tx::platform {
namespace {

// Runs the file calls against real files in a temporary directory and checks the DOS error
// returned, the output values and what is left on disk. The fixture writes data.bin, installs a
// recorder for critical errors and opens files for the tests. The recorder puts reports in this
// shared vector, so a test can tell an error that is merely returned from one that also reached
// the handler. Faults are armed first and strike a later matching call. They and the handler live
// outside the fixture object, so both are reset after each test.
std::vector<CriticalError> criticalErrors;
void RecordCriticalError(const CriticalError& error) { criticalErrors.push_back(error); }

class FilesTest : public ::testing::Test {
 protected:
  // Old records go before the handler is installed, so a test sees its own errors only. The stream
  // is a temporary that is flushed and closed at the end of its statement, so the ten digits are
  // on file before a test opens it. Sizes, offsets and lock ranges below rely on that length of
  // 10.
  void SetUp() override {
    criticalErrors.clear();
    SetCriticalErrorHandler(RecordCriticalError);
    std::ofstream(temp_ / "data.bin") << "0123456789";
  }
  // A sticky fault or a hook outlives the test that set it, so without this it would strike the
  // next test in the same process.
  void TearDown() override {
    ClearFaults();
    SetCriticalErrorHandler(nullptr);
  }
  // The check is an EXPECT because ASSERT cannot be used in a function that returns a value. After
  // a failed open the test therefore goes on with whatever handle OpenFile left.
  FileHandle Open(const std::string& name, OpenMode mode = OpenMode::ReadWriteDenyNone) {
    FileHandle handle = kNoHandle;
    EXPECT_EQ(kDosOk, OpenFile(temp_ / name, mode, handle)) << name;
    return handle;
  }
  // Passes a view of the text's bytes without copying them. The DOS error is returned unchecked,
  // since some callers expect a failure or a short count.
  int WriteText(FileHandle handle, std::string_view text, uint32_t& written) {
    return WriteFile(handle, {reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                     written);
  }

  tx::testing::TempDir temp_;
};

TEST_F(FilesTest, CreateWriteSeekReadCutAndErase) {
  FileHandle handle = kNoHandle;
  ASSERT_EQ(kDosOk, CreateFile(temp_ / "new.dat", handle));
  uint32_t count = 0;
  EXPECT_EQ(kDosOk, WriteText(handle, "HELLO WORLD", count));
  EXPECT_EQ(11u, count);
  EXPECT_EQ(kDosOk, SeekFile(handle, 6));
  // The buffer is larger than the 5 bytes left after offset 6, so the read has to stop at the end
  // of the file and say so through count alone, with no error.
  std::vector<uint8_t> buffer(20);
  EXPECT_EQ(kDosOk, ReadFile(handle, buffer, count));
  EXPECT_EQ(5u, count);  // fewer at the end of the file
  EXPECT_EQ("WORLD", std::string(buffer.begin(), buffer.begin() + 5));
  EXPECT_EQ(kDosOk, SeekFile(handle, 5));
  // The cut is made at the current position, which is why the seek to 5 must come first: 11 bytes
  // become 5.
  EXPECT_EQ(kDosOk, WriteFile(handle, {}, count));  // an empty write cuts the file
  uint32_t size = 0;
  EXPECT_EQ(kDosOk, FileSize(handle, size));
  EXPECT_EQ(5u, size);
  EXPECT_EQ(kDosOk, SeekFileEnd(handle, size));
  EXPECT_EQ(5u, size);
  EXPECT_EQ(kDosOk, CommitFile(handle));
  EXPECT_EQ(kDosOk, CloseFile(handle));
  EXPECT_EQ(kDosOk, QueryFile(temp_ / "NEW.DAT"));  // case-insensitive through the resolver
  EXPECT_EQ(kDosOk, EraseFile(temp_ / "new.dat"));
  EXPECT_EQ(kDosFileNotFound, QueryFile(temp_ / "new.dat"));
}

TEST_F(FilesTest, CreateNewMakesOnlyAMissingFileAndNeverCutsOne) {
  FileHandle handle = kNoHandle;
  EXPECT_EQ(kDosFileExists, CreateNewFile(temp_ / "DATA.BIN", handle));  // found regardless of case
  EXPECT_EQ(kNoHandle, handle);
  EXPECT_EQ(10u, std::filesystem::file_size(temp_ / "data.bin"));
  ASSERT_EQ(kDosOk, CreateNewFile(temp_ / "fresh.dat", handle));
  // Starts at 1 so that the 0 expected below must have been stored by FileSize.
  uint32_t size = 1;
  EXPECT_EQ(kDosOk, FileSize(handle, size));
  EXPECT_EQ(0u, size);
  EXPECT_EQ(kDosOk, CloseFile(handle));
  EXPECT_EQ(kDosFileExists, CreateNewFile(temp_ / "fresh.dat", handle));
  // Taken before the failing CreateNewFile, so the comparison at the end shows that this call is
  // not counted as a Create.
  uint64_t creates = FileCallCount(FileCall::Create);
  // The injected error must stop the call before it has any effect, which is why other.dat must
  // not exist afterwards.
  FailNthCall(FileCall::CreateNew, 1, EACCES);
  EXPECT_EQ(kDosAccessDenied, CreateNewFile(temp_ / "other.dat", handle));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "other.dat"));
  EXPECT_EQ(creates, FileCallCount(FileCall::Create)) << "a call of its own kind";
}

TEST_F(FilesTest, RenameReplacesAFileAndModesAreReadAndGiven) {
  std::ofstream(temp_ / "new.txt") << "new";
  // The target's letter case differs from the name on disk. The resolver must pick the existing
  // data.bin, or a second file DATA.BIN would appear and the old content would stay.
  EXPECT_EQ(kDosOk, RenameFile(temp_ / "new.txt", temp_ / "DATA.BIN"));  // the existing data.bin
  EXPECT_FALSE(std::filesystem::exists(temp_ / "new.txt"));
  std::ifstream replaced(temp_ / "data.bin");
  EXPECT_EQ("new", std::string(std::istreambuf_iterator<char>(replaced), {}));
  EXPECT_EQ(kDosFileNotFound, RenameFile(temp_ / "missing", temp_ / "data.bin"));
  FileHandle handle = Open("data.bin");
  EXPECT_EQ(kDosOk, SetFileMode(handle, 0640));
  EXPECT_EQ(kDosOk, CloseFile(handle));
  uint32_t mode = 0;
  // The answer holds the permission bits alone: a host mode of a plain file also carries type
  // bits, and with them the comparison with 0640 would fail.
  EXPECT_EQ(kDosOk, QueryFileMode(temp_ / "data.bin", mode));
  EXPECT_EQ(0640u, mode);
  EXPECT_EQ(kDosFileNotFound, QueryFileMode(temp_ / "missing", mode));
  EXPECT_EQ(kDosInvalidHandle, SetFileMode(12345, 0600));
  FailNthCall(FileCall::Rename, 1, EACCES);
  // The stream writes through the host and not through the file calls, so it cannot use up the
  // fault armed just before.
  std::ofstream(temp_ / "other.txt") << "other";
  EXPECT_EQ(kDosAccessDenied, RenameFile(temp_ / "other.txt", temp_ / "data.bin"));
  EXPECT_TRUE(std::filesystem::exists(temp_ / "other.txt"));
  FailNthCall(FileCall::Mode, 1, EIO);
  EXPECT_EQ(kDosDriveNotReady, QueryFileMode(temp_ / "data.bin", mode));
}

// A fault chosen by file and call: calls on other files, and other calls on the file, pass.
TEST_F(FilesTest, AFaultChosenByFileHitsThatFileAlone) {
  std::ofstream(temp_ / "other.bin") << "x";
  FileHandle data = kNoHandle, other = kNoHandle;
  FailCallOnFile(FileCall::Open, "DATA.BIN", EACCES);  // by name, letter case aside
  // Opened first on purpose: a call on a file that does not match must leave the fault armed for
  // data.bin.
  EXPECT_EQ(OpenFile(temp_ / "other.bin", OpenMode::ReadWriteDenyNone, other), 0);
  EXPECT_EQ(OpenFile(temp_ / "data.bin", OpenMode::ReadWriteDenyNone, data),
            kDosAccessDenied);
  EXPECT_EQ(OpenFile(temp_ / "data.bin", OpenMode::ReadWriteDenyNone, data), 0)
      << "only the next such call";
  FailCallOnFile(FileCall::Read, "data.bin", EIO, true);  // by handle, every later one too
  std::array<uint8_t, 4> bytes{};
  uint32_t got = 0;
  EXPECT_EQ(ReadFile(other, bytes, got), 0);
  EXPECT_EQ(ReadFile(data, bytes, got), kDosDriveNotReady);
  // A read at a given offset counts as the same kind of call as a plain read, so the sticky fault
  // hits it too.
  EXPECT_EQ(ReadFileAt(data, 0, bytes, got), kDosDriveNotReady);
  EXPECT_EQ(SeekFile(data, 0), 0);
  ClearFaults();
  EXPECT_EQ(ReadFile(data, bytes, got), 0);
  EXPECT_EQ(CloseFile(data), 0);
  EXPECT_EQ(CloseFile(other), 0);
}

TEST_F(FilesTest, RealFailuresAnswerDosErrors) {
  FileHandle handle = kNoHandle;
  EXPECT_EQ(kDosFileNotFound, OpenFile(temp_ / "missing.dat", OpenMode::Compatibility, handle));
  EXPECT_EQ(kNoHandle, handle);
  EXPECT_EQ(kDosPathNotFound, OpenFile(temp_ / "nodir/x.dat", OpenMode::Compatibility, handle));
  EXPECT_EQ(kDosPathNotFound, CreateFile(temp_ / "nodir/x.dat", handle));
  EXPECT_EQ(kDosPathNotFound, OpenFile("Q:\\X.DAT", OpenMode::Compatibility, handle));
  // Here a plain file stands where a directory is needed. That counts as a bad path, not as a
  // missing file.
  EXPECT_EQ(kDosPathNotFound, OpenFile(temp_ / "data.bin/x", OpenMode::Compatibility, handle));
  EXPECT_EQ(kDosAccessDenied, OpenFile(temp_.path().string(), OpenMode::ReadOnlyDenyNone, handle));
  EXPECT_EQ(kDosFileNotFound, EraseFile(temp_ / "missing.dat"));
  EXPECT_EQ(kDosInvalidHandle, CloseFile(12345));
  // The host normally has descriptor 0 open as standard input, so the refusal has to come from
  // knowing which handles were opened through these calls.
  EXPECT_EQ(kDosInvalidHandle, CloseFile(0));  // never opened here
  FileHandle readOnly = Open("data.bin", OpenMode::ReadOnlyDenyNone);
  uint32_t count = 0;
  // Only the fact that the write fails is fixed here, not the exact code.
  EXPECT_NE(kDosOk, WriteText(readOnly, "x", count));
  EXPECT_EQ(kDosOk, CloseFile(readOnly));
  EXPECT_EQ(kDosInvalidHandle, CloseFile(readOnly));
  EXPECT_TRUE(criticalErrors.empty());
}

// Builds a host time from calendar fields in local time, the zone in which directory entries are
// packed. The tm structure counts years from 1900 and months from 0, so May 2023 is stored as 123
// and 4. The -1 lets mktime work out whether daylight saving applies; a fixed 0 could shift the
// result by an hour.
time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return mktime(&local);
}

// Sets access and modification time alike. A failed ASSERT leaves only this helper, and the
// calling test goes on.
void SetModified(const std::string& path, time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

TEST_F(FilesTest, DirectoryEntryGivesSizeAndPackedDateTime) {
  SetModified(temp_ / "data.bin", LocalTime(2023, 5, 17, 13, 45, 31));
  DirectoryEntry entry;
  ASSERT_EQ(kDosOk, FindDirectoryEntry(temp_ / "DATA.BIN", entry));
  EXPECT_EQ(10u, entry.size);
  // The year counts from 1980 in the bits from 9 up, the month sits in bits 5 to 8 and the day in
  // bits 0 to 4: 22016 + 160 + 17 = 22193.
  EXPECT_EQ((43 << 9) | (5 << 5) | 17, entry.date);
  // Five bits hold the seconds in steps of two, so 31 is stored as 15 and reads back as 30.
  EXPECT_EQ((13 << 11) | (45 << 5) | 15, entry.time);  // seconds halved
  EXPECT_FALSE(entry.directory);
  EXPECT_TRUE(entry.regular);
  EXPECT_FALSE(entry.symbolicLink);

  // The packed year cannot go below 1980, so date and time are both clamped; the 8 o'clock set
  // here is dropped as well.
  SetModified(temp_.path().string(), LocalTime(1975, 3, 1, 8, 0, 0));
  ASSERT_EQ(kDosOk, FindDirectoryEntry(temp_.path().string(), entry));
  EXPECT_TRUE(entry.directory);
  EXPECT_FALSE(entry.regular);
  EXPECT_EQ((1 << 5) | 1, entry.date);  // before 1980: the first DOS day
  EXPECT_EQ(0, entry.time);

  EXPECT_EQ(kDosFileNotFound, FindDirectoryEntry(temp_ / "none.bin", entry));
  EXPECT_EQ(kDosPathNotFound, FindDirectoryEntry(temp_ / "no/none.bin", entry));
  // The same entry was filled by the earlier lookups, so a failed lookup must leave no old size
  // behind.
  EXPECT_EQ(0u, entry.size);
  FailNthCall(FileCall::Query, 1, EIO);
  EXPECT_EQ(kDosDriveNotReady, FindDirectoryEntry(temp_ / "data.bin", entry));
  // The count of one also shows that the two lookups of missing names above did not reach the
  // handler.
  EXPECT_EQ(1u, criticalErrors.size());
}

TEST_F(FilesTest, DirectoryEntryTellsTheKindOfEntry) {
  namespace fs = std::filesystem;
  ASSERT_EQ(0, mkfifo((temp_ / "pipe").c_str(), 0600));
  fs::create_directory(temp_ / "sub");
  fs::create_symlink(temp_ / "data.bin", temp_ / "to-file");
  fs::create_symlink(temp_ / "sub", temp_ / "to-dir");
  // For a link, directory and regular describe what it points to, while symbolicLink describes the
  // name itself. That is why to-file is both regular and a link. A pipe sets none of the three.
  struct Case {
    const char* name;
    bool directory, regular, symbolicLink;
  };
  const Case cases[] = {
      {"data.bin", false, true, false},
      {"pipe", false, false, false},
      {"sub", true, false, false},
      {"to-file", false, true, true},
      {"to-dir", true, false, true},
  };
  for (const Case& c : cases) {
    DirectoryEntry entry;
    ASSERT_EQ(kDosOk, FindDirectoryEntry(temp_ / c.name, entry)) << c.name;
    EXPECT_EQ(c.directory, entry.directory) << c.name;
    EXPECT_EQ(c.regular, entry.regular) << c.name;
    EXPECT_EQ(c.symbolicLink, entry.symbolicLink) << c.name;
  }
}

// The host's file-size limit makes a real write fail with EFBIG past its second byte, as a full
// disk fails it with ENOSPC (a device such as /dev/full is no plain file and is never opened).
TEST_F(FilesTest, FullDiskIsAShortWrite) {
  FileHandle handle = kNoHandle;
  ASSERT_EQ(kDosOk, CreateFile(temp_ / "full.dat", handle));
  rlimit before{};
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &before));
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write past the
  // limit returns an error instead.
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Only the soft limit is lowered, because an unprivileged process could not raise the hard limit
  // again.
  small.rlim_cur = 2;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  uint32_t count = 99;
  int result = WriteText(handle, "data", count);
  // Limit and signal are put back before the checks, so that a failure report written to a file is
  // not itself cut at two bytes.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, previous);
  // A full disk is no error to the caller: success comes with a count of 2 for 4 bytes, so callers
  // have to compare the count with what they asked for.
  EXPECT_EQ(kDosOk, result);
  EXPECT_EQ(2u, count);
  EXPECT_EQ(kDosOk, CloseFile(handle));
}

// A FIFO, a device, a socket or a directory where a plain file belongs is refused at once by
// every open, as "access denied", and is left as it was. A FIFO without a writer would make a
// plain open for reading wait forever; the test would then never end.
TEST_F(FilesTest, OnlyPlainFilesAreOpened) {
  ASSERT_EQ(0, mkfifo((temp_ / "fifo").c_str(), 0666));
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = temp_ / "socket";
  // Strictly less, so that the zeroed address keeps a terminating zero after the copied path.
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  // The bind is what creates the socket's entry in the directory; nothing has to listen or
  // connect.
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  const std::string paths[] = {temp_ / "fifo", socketPath, "/dev/null", "/dev/full",
                               temp_.path().string()};
  for (const std::string& path : paths) {
    for (OpenMode mode : {OpenMode::ReadOnlyDenyNone, OpenMode::ReadWriteDenyNone,
                          OpenMode::Compatibility}) {
      // Any value other than kNoHandle would do: a refused open must overwrite it, so no caller
      // goes on with a stale handle.
      FileHandle handle = 7;
      EXPECT_EQ(kDosAccessDenied, OpenFile(path, mode, handle)) << path;
      EXPECT_EQ(kNoHandle, handle) << path;
    }
    FileHandle handle = kNoHandle;
    EXPECT_EQ(kDosAccessDenied, CreateFile(path, handle)) << path;
    // That the name is taken counts before the kind of thing that holds it, so the answer differs
    // from CreateFile's.
    EXPECT_EQ(kDosFileExists, CreateNewFile(path, handle)) << path;
  }
  struct stat info{};
  ASSERT_EQ(0, stat((temp_ / "fifo").c_str(), &info));
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(0, stat(socketPath.c_str(), &info));
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  close(listener);
  EXPECT_TRUE(criticalErrors.empty());
  // A plain file opened this way reads and writes blocking as before.
  FileHandle handle = Open("data.bin");
  std::vector<uint8_t> buffer(10);
  uint32_t count = 0;
  EXPECT_EQ(kDosOk, ReadFile(handle, buffer, count));
  EXPECT_EQ(10u, count);
  // The handle is a host descriptor. A flag that keeps an open from waiting on a FIFO must not
  // remain set on the file handed out.
  EXPECT_EQ(0, fcntl(handle, F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(kDosOk, CloseFile(handle));
}

// Each row arms one errno for the next read. Most errors are only returned; the device errors also
// call the handler with 2 and 11, and the conflicts with 12 and 2. EINVAL shows an errno answered
// as a general failure.
TEST_F(FilesTest, InjectedErrnoMapsToDosErrorAndCriticalCall) {
  struct Case {
    int hostErrno;
    int dosError;
    int criticalCode;  // 0: the handler is not called
    int criticalClass;
  } cases[] = {
      {ENOENT, kDosFileNotFound, 0, 0},      {EMFILE, kDosTooManyOpenFiles, 0, 0},
      {ENFILE, kDosTooManyOpenFiles, 0, 0},  {EACCES, kDosAccessDenied, 0, 0},
      {EPERM, kDosAccessDenied, 0, 0},       {EROFS, kDosAccessDenied, 0, 0},
      {EBADF, kDosInvalidHandle, 0, 0},      {ENOMEM, kDosNotEnoughMemory, 0, 0},
      {EIO, kDosDriveNotReady, 2, 11},       {ENXIO, kDosDriveNotReady, 2, 11},
      {ENODEV, kDosDriveNotReady, 2, 11},    {ENOMEDIUM, kDosDriveNotReady, 2, 11},
      {EAGAIN, kDosSharingViolation, 12, 2}, {EDEADLK, kDosSharingViolation, 12, 2},
      {ENOLCK, kDosSharingViolation, 12, 2}, {EBUSY, kDosSharingViolation, 12, 2},
      {EINVAL, kDosGeneralFailure, 0, 0},
  };
  FileHandle handle = Open("data.bin");
  for (const Case& c : cases) {
    criticalErrors.clear();
    // The count runs from the moment of arming, so the 1 means the very next read in every round,
    // however many came before.
    FailNthCall(FileCall::Read, 1, c.hostErrno);
    std::vector<uint8_t> buffer(4);
    uint32_t count = 99;
    EXPECT_EQ(c.dosError, ReadFile(handle, buffer, count)) << c.hostErrno;
    EXPECT_EQ(0u, count);
    if (c.criticalCode == 0) {
      EXPECT_TRUE(criticalErrors.empty()) << c.hostErrno;
    } else {
      ASSERT_EQ(1u, criticalErrors.size()) << c.hostErrno;
      EXPECT_EQ(c.criticalCode, criticalErrors[0].code);
      EXPECT_EQ(c.criticalClass, criticalErrors[0].errorClass);
    }
  }
  // The read in the table turned ENOENT into "file not found", as a handle has no path to look at.
  // An open has one, so the missing directory changes the answer.
  FailNthCall(FileCall::Open, 1, ENOENT);  // by name: a missing directory makes it 3
  FileHandle other = kNoHandle;
  EXPECT_EQ(kDosPathNotFound, OpenFile(temp_ / "nodir/data.bin", OpenMode::Compatibility, other));
  EXPECT_EQ(kNoHandle, other);
  EXPECT_EQ(kDosOk, CloseFile(handle));
}

TEST_F(FilesTest, FailNthCallCountsOnlyItsKindAndCanStick) {
  FileHandle handle = Open("data.bin");
  uint32_t count = 0;
  uint64_t writesBefore = FileCallCount(FileCall::Write);
  // Writes one and two pass, the third fails and the fourth passes again, because a fault that is
  // not sticky is spent once it strikes.
  FailNthCall(FileCall::Write, 3, EIO);
  std::vector<int> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(WriteText(handle, "ab", count));
    EXPECT_EQ(kDosOk, SeekFile(handle, 0));  // other kinds do not advance the count
  }
  EXPECT_EQ((std::vector<int>{0, 0, kDosDriveNotReady, 0}), answers);
  // The failed write is counted too, hence 4 and not 3.
  EXPECT_EQ(writesBefore + 4, FileCallCount(FileCall::Write));

  FailNthCall(FileCall::Commit, 2, EIO, /*sticky=*/true);
  answers.clear();
  for (int i = 0; i < 4; ++i) answers.push_back(CommitFile(handle));
  EXPECT_EQ((std::vector<int>{0, 21, 21, 21}), answers);
  ClearFaults();
  EXPECT_EQ(kDosOk, CommitFile(handle));
  EXPECT_EQ(kDosOk, CloseFile(handle));
}

// Reports no error for any call and asks for a short transfer on reads and writes alone, so seeks
// and closes go through unchanged.
FaultAnswer CutShort(void*, FileCall call, FileHandle) {
  return {0, call == FileCall::Read || call == FileCall::Write};
}

TEST_F(FilesTest, ShortTransferMovesHalf) {
  FileHandle handle = Open("data.bin");
  SetFaultHook({CutShort});
  uint32_t count = 0;
  EXPECT_EQ(kDosOk, WriteText(handle, "ABCDEFG", count));
  // Half of 7 is rounded down to 3, so the file now begins ABC3456789. The read of 8 is halved to
  // 4 and returns ABC3.
  EXPECT_EQ(3u, count);
  EXPECT_EQ(kDosOk, SeekFile(handle, 0));
  std::vector<uint8_t> buffer(8);
  EXPECT_EQ(kDosOk, ReadFile(handle, buffer, count));
  EXPECT_EQ(4u, count);
  EXPECT_EQ("ABC3", std::string(buffer.begin(), buffer.begin() + 4));
  ClearFaults();
  EXPECT_EQ(kDosOk, CloseFile(handle));
}

// Arguments are offset and length, so (2, 4) covers bytes 2 to 5: a lock at 5 or over 0 to 2
// overlaps it, one at 6 does not. All handles are in one process, where classic POSIX record locks
// would not conflict with each other, so ownership has to follow the open file.
TEST_F(FilesTest, LocksBelongToTheOpenFile) {
  FileHandle first = Open("data.bin");
  FileHandle second = Open("DATA.BIN", OpenMode::Compatibility);
  EXPECT_EQ(kDosOk, LockRange(first, 2, 4));
  EXPECT_EQ(kDosOk, LockRange(first, 2, 4));  // the holder may lock again
  EXPECT_EQ(kDosLockViolation, LockRange(second, 5, 1));
  EXPECT_EQ(kDosLockViolation, LockRange(second, 0, 3));
  EXPECT_EQ(kDosOk, LockRange(second, 6, 2));  // next to it, not over it
  EXPECT_EQ(kDosLockViolation, LockRange(first, 7, 1));
  EXPECT_EQ(kDosOk, UnlockRange(first, 2, 4));
  EXPECT_EQ(kDosOk, LockRange(second, 2, 4));
  EXPECT_EQ(kDosOk, CloseFile(second));  // closing gives its locks back
  EXPECT_EQ(kDosOk, LockRange(first, 0, 10));
  FileHandle reader = Open("data.bin", OpenMode::ReadOnlyDenyNone);
  EXPECT_EQ(kDosLockViolation, LockRange(reader, 3, 1));
  // Byte 10 lies just past the ten bytes of the file. Ranges beyond the end can be locked, and
  // through a read-only handle too.
  EXPECT_EQ(kDosOk, LockRange(reader, 10, 1));
  EXPECT_EQ(kDosLockViolation, LockRange(first, 10, 1));
  EXPECT_EQ(kDosOk, CloseFile(reader));
  EXPECT_TRUE(criticalErrors.empty());

  // The same errno on a read gives a sharing violation; the kind of call decides what it means.
  FailNthCall(FileCall::Lock, 1, EAGAIN);  // an injected conflict reads as a real one
  EXPECT_EQ(kDosLockViolation, LockRange(first, 20, 1));
  FailNthCall(FileCall::Unlock, 1, EIO);
  EXPECT_EQ(kDosDriveNotReady, UnlockRange(first, 0, 10));
  EXPECT_EQ(kDosOk, CloseFile(first));
}

}  // namespace
}  // namespace tx::platform
