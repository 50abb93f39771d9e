/*
 * Exercises creating, opening, changing, closing and deleting a database through the engine's
 * calls, then compares the returned error, the in-memory descriptors and the raw bytes on disk. A
 * change sets an in-use byte in record 0, and a good close writes the headers and clears it, so
 * tests that inspect files close first and tests of a broken close find the byte still set.
 * Failures come from bytes patched into a closed database, from file calls made to fail by count,
 * or from shell commands altering the open file. The error number is shared engine state, so it is
 * checked before another engine call can replace it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "engine/database_files.h"
#include "engine/error_numbers.h"
#include "engine/sections.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/file_bytes.h"
#include "tests/support/run_program.h"

namespace tx::engine {
namespace {

namespace fs = std::filesystem;
using DataFileTest = EngineTest;

TEST_F(DataFileTest, RecordNumbersCountUpAndTheLastFreedIsReusedFirst) {
  RecordFile* f = Create("DB", 40);
  int32_t n = 0;
  for (int32_t expected = 1; expected <= 8; ++expected) {
    AddRecord(*f, n, Record(*f, static_cast<uint8_t>(expected)));
    ASSERT_TRUE(EngineStatus.Ok);
    EXPECT_EQ(n, expected);
  }
  // Freed numbers form a chain that works as a stack. After 5 and then 7 are deleted below, the
  // chain is 7 -> 5 -> -1, so the adds return 7, then 5, and with the chain empty the next number
  // is one past the highest, 8 + 1 = 9.
  DeleteRecord(*f, 5);
  EXPECT_EQ(f->Descriptors[0].FreeCount, 1);
  AddRecord(*f, n, Record(*f, 0x55));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(f->Descriptors[0].FreeCount, 0);
  DeleteRecord(*f, 5);
  DeleteRecord(*f, 7);
  AddRecord(*f, n, Record(*f, 0x77));
  EXPECT_EQ(n, 7);
  AddRecord(*f, n, Record(*f, 0x55));
  EXPECT_EQ(n, 5);
  AddRecord(*f, n, Record(*f, 9));
  EXPECT_EQ(n, 9);

  // A freed record keeps its bytes but the first four, which hold the chain link.
  DeleteRecord(*f, 3);
  std::vector<uint8_t> read(40);
  GetRecord(*f, 3, read);
  // The chain was empty when 3 was freed, so its link is the end mark -1. Byte 4 lies just past
  // the link and still has the fill value 3 the record was added with.
  EXPECT_EQ(ReadLE32(read, 0), -1);
  EXPECT_EQ(read[4], 3);
  Close(f);
}

TEST_F(DataFileTest, HeadersReachTheDiskAtCloseAndInUseMarksAnOpenChange) {
  RecordFile* f = Create("DB", 30, {{9, 0}, {19, 1}});
  int32_t n = 0;
  AddRecord(*f, n, Record(*f, 1));
  AddRecord(*f, n, Record(*f, 2));
  DeleteRecord(*f, 1);
  // The byte is read from disk while the database is still open, so the mark is already in the
  // file before any close.
  EXPECT_EQ(FileBytes(Name("DB.DAT"))[20], 1) << "InUse while changes are in progress";
  Close(f);

  std::vector<uint8_t> data = FileBytes(Name("DB.DAT"));
  // Header record 0 plus records 1 and 2 make 90 bytes: deleting record 1 puts it on the free
  // chain but does not shorten the file.
  ASSERT_EQ(data.size(), 3u * 30);
  EXPECT_EQ(ReadLE32(data, 0), 1);   // FirstFree
  EXPECT_EQ(ReadLE32(data, 4), 1);   // FreeCount
  EXPECT_EQ(ReadLE32(data, 8), 2);   // HighestNumber
  EXPECT_EQ(ReadLE32(data, 12), 30); // RecordLength
  EXPECT_EQ(ReadLE32(data, 16), 2);  // IndexCount
  EXPECT_EQ(data[20], 0);            // InUse after a good close
  for (size_t i = 21; i < 30; ++i) EXPECT_EQ(data[i], 0);

  std::vector<uint8_t> index = FileBytes(Name("DB.IX"));
  // A page is 6 bytes plus 62 items, and an item is the key length plus 9. Keys of 9 and 19 bytes
  // give items of 18 and 28, so pages of 1122 and 1742 bytes. The lengths differ so that a mix-up
  // of the two indexes' sizes shows.
  const int32_t size1 = 6 + 62 * 18, size2 = 6 + 62 * 28;
  ASSERT_EQ(index.size(), static_cast<size_t>(size1 + size2)) << "row 0 only";
  EXPECT_EQ(ReadLE32(index, 0), -1);
  EXPECT_EQ(ReadLE32(index, 12), size1);
  EXPECT_EQ(ReadLE32(index, 16), 0);
  EXPECT_EQ(index[20], 0);
  EXPECT_EQ(ReadLE32(index, 22), 0);
  // Both indexes share one file, and page 0 of the second follows page 0 of the first, so its
  // header starts at offset 1122. The 1 at its byte 20 comes from the second value of the {19, 1}
  // key entry.
  EXPECT_EQ(ReadLE32(index, size1 + 12), size2);
  EXPECT_EQ(index[size1 + 20], 1);
}

TEST_F(DataFileTest, ShortestRecordAndRecordZero) {
  RecordFile* f = nullptr;
  // The header fields fill bytes 0 to 20 of record 0, so 21 is the shortest record that can hold
  // them and 20 is refused before a data file is left behind.
  CreateFileSet(f, Name("SHORT"), 20, 0, {});
  EXPECT_EQ(EngineStatus.ErrorCode, kErrRecordLengthTooSmall);
  EXPECT_FALSE(fs::exists(Name("SHORT.DAT")));
  f = Create("DB", 21);
  int32_t n = 0;
  AddRecord(*f, n, Record(*f, 0xAB));
  std::vector<uint8_t> read(21);
  GetRecord(*f, 0, read);
  ASSERT_TRUE(EngineStatus.Ok);
  // The 1 is the in-use mark set by the add above; record 1 would show its fill value 0xAB here.
  EXPECT_EQ(read[20], 1) << "record 0 is the header record";
  // Two records of 21 bytes make a 42-byte file, and record 2 would start exactly at its end.
  GetRecord(*f, 2, read);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrReadPastEnd);
  // Record 0 can be read but not put or deleted, since either would overwrite the header that
  // holds the counts and the free chain.
  PutRecord(*f, 0, read);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrPutRecordZero);
  DeleteRecord(*f, 0);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrDeleteRecordZero);
  EXPECT_EQ(DataRecordLength(*f), 21);
  Close(f);
}

TEST_F(DataFileTest, CreateRefusesBadShapesAndLeavesNoFiles) {
  struct Case {
    int16_t indexCount;
    uint8_t keyLength;
    int16_t error;
  };
  const Case cases[] = {{11, 5, kErrIndexCountRange}, {-1, 5, kErrIndexCountRange},
                        {1, 0, kErrKeyLengthRange},   {2, 31, kErrKeyLengthRange}};
  for (const Case& c : cases) {
    KeyInfoTable keys{};
    keys.fill({c.keyLength, 0});
    // The first entry is made valid again, so that {2, 31} is bad in its second key alone and a
    // check of just the first key would miss it. With one index the first entry is the only one
    // used, so the bad length goes back there. The index count cases use length 5, leaving the
    // count as the sole error.
    keys[0] = {5, 0};
    if (c.indexCount == 1) keys[0] = {c.keyLength, 0};
    RecordFile* f = nullptr;
    CreateFileSet(f, Name("BAD"), 50, c.indexCount, keys);
    EXPECT_EQ(EngineStatus.ErrorCode, c.error) << c.indexCount << " " << int(c.keyLength);
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(fs::exists(Name("BAD.DAT")));
    EXPECT_FALSE(fs::exists(Name("BAD.IX")));
  }
}

TEST_F(DataFileTest, NoIndexesMeansNoIndexFile) {
  { std::ofstream stale(Name("DB.IX")); stale << "stale"; }
  // Creating without indexes has to remove the leftover index file, or a database with no indexes
  // would sit beside an unrelated one.
  RecordFile* f = Create("DB", 30);
  EXPECT_FALSE(fs::exists(Name("DB.IX")));
  Close(f);
  uint64_t opensBefore = platform::FileCallCount(platform::FileCall::Open);
  f = Open("DB");
  ASSERT_TRUE(EngineStatus.Ok);
  // One open call, for the data file: the stored index count of 0 means that no index file is
  // looked for.
  EXPECT_EQ(platform::FileCallCount(platform::FileCall::Open), opensBefore + 1);
  Close(f);
}

TEST_F(DataFileTest, OpenAndCloseRefuseWhatTheyCannotDo) {
  RecordFile* f = Create("DB", 30, {{4, 0}});
  // A handle that is not null counts as open. The refusal must leave it as it was, or the caller
  // would lose the database it still has to close.
  RecordFile* again = f;
  OpenFileSet(again, Name("DB"), Name("DB"), false);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrAlreadyOpen);
  EXPECT_EQ(again, f);
  Close(f);
  RecordFile* closed = nullptr;
  CloseFileSet(closed);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrNotOpen);
  RecordFile* missing = nullptr;
  OpenFileSet(missing, Name("NONE"), Name("NONE"), false);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrFileNotFound);
}

// Each damage is put on a good, closed database; the open fails, leaves nothing open and the
// handle unchanged.
TEST_F(DataFileTest, OpenRefusesDamagedOrUncleanDatabases) {
  struct Case {
    const char* what;
    long offset;  // in the file named by `index`; -1: the index file is removed
    bool index;
    std::vector<uint8_t> bytes;
    int16_t error;
  };
  // One-byte keys give pages of 6 + 62 * 10 = 626 bytes, so a stored 627 disagrees by one with the
  // size worked out from the key length.
  const Case cases[] = {
      {"InUse = 1", 20, false, {1}, kErrOpenIndexOrInUse},
      {"missing index file", -1, true, {}, kErrOpenIndexOrInUse},
      {"page size 627", 12, true, LE32(627), kErrStoredPageSize},
      {"index count 11", 16, false, {11}, kErrStoredIndexCount},
      {"index count -1", 16, false, {0xFF}, kErrStoredIndexCount},
  };
  for (const Case& c : cases) {
    RecordFile* f = Create("DB", 30, {{1, 0}});
    Close(f);
    std::string path = Name(c.index ? "DB.IX" : "DB.DAT");
    if (c.offset < 0) {
      fs::remove(path);
    } else {
      PatchFile(path, c.offset, c.bytes);
    }
    // The counts are taken after the damage is done, so that the differences below cover the
    // failing open alone.
    uint64_t opens = platform::FileCallCount(platform::FileCall::Open);
    uint64_t closes = platform::FileCallCount(platform::FileCall::Close);
    uint32_t memory = platform::FreeMemory();
    RecordFile* opened = nullptr;
    OpenFileSet(opened, Name("DB"), Name("DB"), false);
    EXPECT_EQ(EngineStatus.ErrorCode, c.error) << c.what;
    EXPECT_EQ(opened, nullptr) << c.what;
    EXPECT_EQ(FirstOpenFile(), nullptr) << c.what;
    EXPECT_EQ(platform::FreeMemory(), memory) << c.what;
    uint64_t opened_files = platform::FileCallCount(platform::FileCall::Open) - opens;
    uint64_t closed_files = platform::FileCallCount(platform::FileCall::Close) - closes;
    // Files opened before the failure was found must be closed again. With the index file gone,
    // its failed open is counted as a call but has no close to match, hence the extra 1.
    EXPECT_EQ(opened_files, closed_files + (c.offset < 0 ? 1 : 0)) << c.what;
    DeleteFileSet(Name("DB"));
  }
}

TEST_F(DataFileTest, DeleteFileSetErasesAllThreeFiles) {
  RecordFile* f = Create("DB", 30, {{4, 1}});
  Close(f);
  { std::ofstream dialog(Name("DB.DIA")); dialog << '\0'; }
  DeleteFileSet(Name("DB"));
  EXPECT_TRUE(EngineStatus.Ok);
  for (const char* ext : {"DAT", "IX", "DIA"}) EXPECT_FALSE(fs::exists(Name("DB.") + ext));
  DeleteFileSet(Name("DB"));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrFileNotFound);
}

TEST(FileNames, SplitAndForceExtension) {
  EXPECT_EQ(ForceExtension("C:\\BBS\\ALLFILES", "DAT"), "C:\\BBS\\ALLFILES.DAT");
  EXPECT_EQ(ForceExtension("NAME.OLD", "DAT"), "NAME.DAT");
  // A dot counts as an extension only after the last separator, whether backslash or slash, so the
  // dots in the directory names stay.
  EXPECT_EQ(ForceExtension("DIR.X\\NAME", "DAT"), "DIR.X\\NAME.DAT");
  EXPECT_EQ(ForceExtension("/srv/b.b/NAME", "IX"), "/srv/b.b/NAME.IX");
  std::string data, index;
  // A semicolon separates the data name from the index name, and spaces are dropped even inside a
  // name. A third part is ignored, and a lone name serves for both files.
  SplitFileNames(" ALL FILES ;IDX", data, index);
  EXPECT_EQ(data, "ALLFILES");
  EXPECT_EQ(index, "IDX");
  SplitFileNames("A;B;C", data, index);
  EXPECT_EQ(data, "A");
  EXPECT_EQ(index, "B");
  SplitFileNames("USERS", data, index);
  EXPECT_EQ(data, "USERS");
  EXPECT_EQ(index, "USERS");
}

// Faults injected through the platform seam map to the engine's numbers.
TEST_F(DataFileTest, FileFaultsBecomeEngineErrors) {
  RecordFile* f = Create("DB", 30);
  int32_t n = 0;
  AddRecord(*f, n, Record(*f, 1));
  std::vector<uint8_t> read(30);

  // The 1 makes the next call of that kind fail with the given system error. EIO on a read becomes
  // drive not ready, in class 2, while a failed commit is in class 4 even for EIO.
  platform::FailNthCall(platform::FileCall::Read, 1, EIO);
  GetRecord(*f, 1, read);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrDriveNotReady);
  EXPECT_EQ(EngineErrorClass(), 2);

  platform::FailNthCall(platform::FileCall::Write, 1, EINVAL);
  PutRecord(*f, 1, read);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrSystem);

  // A failed write of an appended record gives its number back.
  platform::FailNthCall(platform::FileCall::Write, 1, ENOSPC);
  AddRecord(*f, n, Record(*f, 2));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrShortWrite);
  // Had the number been kept, the header would count a record 2 that was never written.
  EXPECT_EQ(f->Descriptors[0].HighestNumber, 1);
  platform::ClearFaults();

  // A drive that is not ready keeps the database open; the close can be repeated.
  platform::FailNthCall(platform::FileCall::Query, 1, EIO);
  CloseFileSet(f);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrDriveNotReady);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(IsInOpenList(f));

  // Any other failure still releases the database and leaves InUse = 1 on disk.
  platform::FailNthCall(platform::FileCall::Read, 1, EINVAL);
  CloseFileSet(f);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrCloseFailed);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(FileBytes(Name("DB.DAT"))[20], 1);
  platform::ClearFaults();
  f = Open("DB");
  // The byte left at 1 makes the next open refuse the database, because the close did not finish.
  EXPECT_EQ(EngineStatus.ErrorCode, kErrOpenIndexOrInUse);
}

// With FlushAfterWrite the data file is committed once, right after the in-use byte is set.
TEST_F(DataFileTest, FlushAfterWriteCommitsTheInUseMark) {
  RecordFile* f = Create("DB", 30);
  // Closing and reopening starts with the mark clear, so the first add below has to set and commit
  // it. The second add finds it set and commits nothing, which keeps the difference at 1.
  Close(f);
  f = Open("DB");
  SetFlushAfterWrite(true);
  uint64_t commits = platform::FileCallCount(platform::FileCall::Commit);
  int32_t n = 0;
  AddRecord(*f, n, Record(*f, 1));
  AddRecord(*f, n, Record(*f, 2));
  SetFlushAfterWrite(false);
  EXPECT_EQ(platform::FileCallCount(platform::FileCall::Commit), commits + 1);
  Close(f);
}

// A commit that fails is a hard error whatever the system said: retrying it could report data
// as committed that never reached the disk. The failed mark is set again by the next change.
TEST_F(DataFileTest, AFailedCommitIsAHardErrorAndTheMarkIsRetried) {
  RecordFile* f = Create("DB", 30);
  Close(f);
  f = Open("DB");
  SetFlushAfterWrite(true);
  for (int error : {EIO, EBADF, EINVAL}) {
    platform::FailNthCall(platform::FileCall::Commit, 1, error);
    int32_t n = 0;
    AddRecord(*f, n, Record(*f, 1));
    EXPECT_EQ(EngineStatus.ErrorCode, error == EBADF ? kErrInvalidHandle : kErrSystem) << error;
    EXPECT_EQ(EngineErrorClass(), 4) << error;
    // The mark must stay unset in memory after a failed commit; otherwise the next change would
    // take it as done and go on without it being committed.
    EXPECT_FALSE(f->InUseMarked) << error;
  }
  platform::ClearFaults();
  uint64_t commits = platform::FileCallCount(platform::FileCall::Commit);
  int32_t n = 0;
  AddRecord(*f, n, Record(*f, 1));
  EXPECT_TRUE(EngineStatus.Ok);
  // Three adds failed before this one, and none used up a number.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(platform::FileCallCount(platform::FileCall::Commit), commits + 1);
  SetFlushAfterWrite(false);
  Close(f);
}

TEST_F(DataFileTest, FailedCreateLeavesNoFilesBehind) {
  // One index means two files to create. The second creation fails when the first file already
  // exists, so the create has to remove what it made itself.
  platform::FailNthCall(platform::FileCall::Create, 2, EACCES);
  RecordFile* f = nullptr;
  KeyInfoTable keys{};
  keys[0] = {6, 0};
  CreateFileSet(f, Name("DB"), 30, 1, keys);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrSystem);
  EXPECT_FALSE(fs::exists(Name("DB.DAT")));
  // Here the failure comes later, at the first write, and both files have to go. The handle is
  // still null after the first failure, so the same variable can be used again.
  platform::FailNthCall(platform::FileCall::Write, 1, EINVAL);
  CreateFileSet(f, Name("DB"), 30, 1, keys);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrSystem);
  EXPECT_FALSE(fs::exists(Name("DB.DAT")));
  EXPECT_FALSE(fs::exists(Name("DB.IX")));
  EXPECT_EQ(f, nullptr);
}

}  // namespace
}  // namespace tx::engine

namespace tx::engine {
namespace {

// Another process, run to its end: a shell command on the data file ($1).
void OnTheDataFile(const std::string& path, const std::string& command) {
  tx::testing::ProgramRun run;
  run.program = "/bin/sh";
  // After the -c command, "sh" becomes $0 and the path $1, so the path reaches the command as an
  // argument and is not parsed as shell text.
  run.arguments = {"-c", command, "sh", path};
  run.environment = {{"PATH", "/usr/bin:/bin"}};
  tx::testing::ProgramResult result = tx::testing::RunProgram(run);
  // A failed ASSERT returns from this helper alone; the calling test carries on with its next
  // line.
  ASSERT_EQ(0, result.exitStatus) << command << ": " << result.standardError;
}

// Records are read as fresh as the file, whoever changes it meanwhile: another process's
// rewrite of a record, its growth of the file, and its cut (a repair, a copy over the file),
// after which a record past the new end is the end-of-file error, never a crash.
TEST_F(DataFileTest, RecordsReadAsTheFileStandsWhateverAnotherProcessDidToIt) {
  constexpr int32_t kLength = 100;
  RecordFile* f = Create("DB", kLength);
  for (int i = 1; i <= 200; ++i) {
    int32_t n = 0;
    AddRecord(*f, n, Record(*f, static_cast<uint8_t>(i)));
    ASSERT_TRUE(EngineStatus.Ok);
  }
  Close(f);
  f = Open("DB");
  const std::string path = Name("DB.DAT");
  std::vector<uint8_t> record = Record(*f, 0);
  for (int i = 0; i < platform::kReadsBeforeMapping; ++i) {  // then read through the mapping
    GetRecord(*f, 150, record);
    ASSERT_EQ(record, Record(*f, 150));
  }

  // Record n starts at n * 100, so 150 is at byte 15000. Without conv=notrunc, dd would cut the
  // file at that point instead of changing ten bytes in place.
  OnTheDataFile(path, "printf 'RECORD-150' | dd of=\"$1\" bs=1 seek=15000 conv=notrunc 2>/dev/null");
  GetRecord(*f, 150, record);
  EXPECT_EQ("RECORD-150", std::string(record.begin(), record.begin() + 10)) << "written elsewhere";

  // The file held records 0 to 200, so the 100 bytes appended at 20100 are record 201. The open
  // database never added it, yet the read succeeds: the limit is the file's present length, not
  // the highest number in the descriptor.
  OnTheDataFile(path, "head -c 100 /dev/zero | tr '\\0' 'G' >> \"$1\"");
  GetRecord(*f, 201, record);
  EXPECT_TRUE(EngineStatus.Ok) << "grown elsewhere: " << EngineStatus.ErrorCode;
  EXPECT_EQ(record, std::vector<uint8_t>(kLength, 'G'));

  // 2050 bytes leave records 0 to 19 whole and cut record 20 in half.
  OnTheDataFile(path, "truncate -s 2050 \"$1\"");
  // With 4096-byte memory pages, the two kinds of stale mapped read differ. Record 21, at 2100,
  // shares a page with the new end, where a mapping would yield zeros without complaint; 150 and
  // 201 lie on pages wholly past the end, where touching the mapping raises SIGBUS. Both have to
  // become the same error.
  for (int32_t n : {150, 21, 201}) {
    GetRecord(*f, n, record);
    EXPECT_EQ(EngineStatus.ErrorCode, kErrReadPastEnd) << n << ": past the cut";
  }
  GetRecord(*f, 19, record);
  EXPECT_TRUE(EngineStatus.Ok) << "before the cut: " << EngineStatus.ErrorCode;
  EXPECT_EQ(record, Record(*f, 19));
  Close(f);
}

}  // namespace
}  // namespace tx::engine
