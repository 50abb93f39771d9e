// The file database: keys, adding a file with all its indexes, and counting downloads.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "bbsdb/board_date.h"
#include "bbsdb/connection.h"
#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/status.h"
#include "frame/board_files.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "tests/bbsdb/board_fixture.h"

namespace tx::bbsdb {
namespace {

// Screen rows come back filled with blanks; the expected texts are written without them.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Lookups depend on these folds: either case finds the same name, and a name longer than twelve
// characters shares the key of its first twelve. Twelve characters in nine bytes leave six bits
// for each. The expected bytes are written out in hexadecimal because comparing two computed keys
// would not notice a packing that is wrong in both.
TEST(FileKeys, NameKeyFoldsCaseAndKeepsTwelveCharacters) {
  EXPECT_EQ(FileNameKey("readme.txt"), FileNameKey("README.TXT"));
  EXPECT_EQ(FileNameKey("README.TXT"), HexKey("ca5864b653b4e34000"));
  EXPECT_EQ(FileNameKey("LONGFILENAME.ZIP"), FileNameKey("LONGFILENAME"));
  EXPECT_EQ(FileNameKey("A").size(), 9u);
  EXPECT_EQ(KeywordKey(""), "");
  EXPECT_EQ(KeywordKey("games"), HexKey("9e1b65cc00000000"));
}

TEST(BoardDate, DayNumbers) {
  // Days count from 0 at 1 January 1900, so 1 March is 31 + 28 = 59, as 1900 was no leap year.
  // FFFFh answers a date that does not exist or lies outside the range; 1 January 2079 would be
  // 65379 and still fit 16 bits, yet it is refused.
  EXPECT_EQ(DayNumber(1900, 1, 1), 0);
  EXPECT_EQ(DayNumber(1900, 3, 1), 59);
  EXPECT_EQ(DayNumber(1901, 1, 1), 365);
  EXPECT_EQ(DayNumber(1900, 2, 29), 0xFFFF);
  EXPECT_EQ(DayNumber(2079, 1, 1), 0xFFFF);
  EXPECT_EQ(DayNumberTwoDigitYear(1994, 7, 14), DayNumber(1994, 7, 14));
  // Only the last two digits of the year count and they are placed in the 1900s, so 2024 is stored
  // as 1924.
  EXPECT_EQ(DayNumberTwoDigitYear(2024, 7, 14), DayNumber(1924, 7, 14));
  EXPECT_EQ(DayNumberTwoDigitYear(2000, 2, 29), 0xFFFF) << "1900 had no 29 February";
  // 23 * 3600 + 59 * 60 + 58 = 86398.
  EXPECT_EQ(SecondsOfDay(23, 59, 58), 86398);
}

class FileDatabaseTest : public BoardTest {
 protected:
  // Station 1's slot in ALLFILES.DIA: bit 0 data header, bits 1..6 the indexes, bit 7 news.
  void ClearStationOneSlot() {
    // Writes the byte behind the engine's back, because adding a record marks the indexes as
    // changed. With the slot at 0, whatever bits StationOneSlot shows afterwards come from the
    // call under test.
    const int fd = open(DatabaseName("ALLFILES.DIA").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const uint8_t zero = 0;
    ASSERT_EQ(pwrite(fd, &zero, 1, 4), 1);
    close(fd);
  }
  uint8_t StationOneSlot() { return FileBytes(DatabaseName("ALLFILES.DIA")).at(4); }

  // Size, date and time are fixed, so a test can write out the expected key of index 3 from 30000
  // and 3600 without reading the record first.
  FileRecord Record(const std::string& name, uint16_t area) {
    FileRecord record = EmptyFileRecord();
    PutText(record.image, kFileName, kFileNameLength, name);
    PutU16(record.image, kFileArea, area);
    PutI32(record.image, kFileSize, 1000);
    PutU16(record.image, kFileDate, 30000);
    PutI32(record.image, kFileTime, 3600);
    return record;
  }

  // The status word of the stored record `ref` (its base record in ALLFILES.DAT).
  void SetStoredStatus(int32_t ref, uint8_t status) {
    const int fd = open(DatabaseName("ALLFILES.DAT").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const uint8_t word[4] = {status, 0, 0, 0};
    // A record's place in the file is its number times the record length of 297 bytes: record 2
    // begins at byte 594. The status word is its first four bytes, low byte first.
    ASSERT_EQ(pwrite(fd, word, 4, off_t{ref} * 297), 4);
    close(fd);
  }

  // Answers 0 both for a key that is not there and for a lookup that failed. The engine's status
  // belongs to its latest call, so it is read directly after the lookup.
  int32_t Find(int index, const Key& key) {
    int32_t ref = 0;
    RetryFindKey(*Databases[kFileSlot].handle, index, ref, key);
    return engine::EngineStatus.Ok ? ref : 0;
  }

  FileRecord Load(int32_t ref) {
    FileRecord record;
    LoadFileRecord(ref, record);
    EXPECT_TRUE(engine::EngineStatus.Ok);
    return record;
  }
};

// Index by index, the keys are: name; area and name; area, date and time; group digit and name;
// uploader; one entry for each keyword. A change to the layout of a key has to be made here as
// well.
TEST_F(FileDatabaseTest, AddedRecordHasAllItsKeysAndReadsBackWhole) {
  OpenBoard();
  FileRecord record = Record("games.zip", 3);
  PutText(record.image, kFileUploader, kFileUploaderLength, "JOHN SMITH");
  PutU16(record.image, kFileFlags, kGroupFlag);
  PutText(record.image, 156, kKeywordLength, "ARCADE");  // slot 2
  // Keyword slots lie 11 bytes apart, so 189 is three slots after 156. Leaving slots empty before
  // and between the two words shows that adding does not stop at the first empty one.
  PutText(record.image, 189, kKeywordLength, "DOS");     // slot 5
  std::vector<uint8_t> attachment(700);
  // The 700 bytes do not fit into one stored record of 297 bytes, so the attachment has to be
  // split and joined again. Multiplying by 7 gives neighbouring bytes different values, 37 * 7 =
  // 259 being kept as 3, so a piece put back in the wrong place is noticed.
  for (std::size_t i = 0; i < attachment.size(); ++i) attachment[i] = static_cast<uint8_t>(i * 7);
  SetAttachment(record, attachment);
  ASSERT_TRUE(AddFileRecord(record));

  const int32_t ref = Find(1, FileNameKey("GAMES.ZIP"));
  ASSERT_GT(ref, 0);
  EXPECT_EQ(Find(2, WordKey(3) + FileNameKey("GAMES.ZIP")), ref);
  EXPECT_EQ(Find(3, WordKey(3) + WordKey(30000) + LongKey(3600)), ref);
  EXPECT_EQ(Find(4, Key("1") + FileNameKey("GAMES.ZIP")), ref);
  EXPECT_EQ(Find(5, HexKey("aafa2e033b69d2800000000000000000000000")), ref) << "JOHN SMITH";
  EXPECT_EQ(Find(6, HexKey("8728e19250000000")), ref) << "ARCADE";
  EXPECT_EQ(Find(6, HexKey("92fcc00000000000")), ref) << "DOS";
  EXPECT_EQ(Find(6, KeywordKey("NONE")), 0);
  EXPECT_EQ(Databases[kFileSlot].handle->Descriptors[6].KeyCount, 2) << "empty slots: no entry";
  EXPECT_EQ(FileNameOf(record), "GAMES.ZIP") << "upper-cased before the write";

  const FileRecord back = Load(ref);
  // Compared with the caller's record after the add, not with the text first put in: AddFileRecord
  // changes the name to upper case in the caller's own copy too.
  EXPECT_EQ(back.image, record.image);
  EXPECT_EQ(back.image.size(), kFileFixedLength + 700);
  EXPECT_EQ(FileAreaOf("games.zip"), 3);
  EXPECT_EQ(FileAreaOf("NOSUCH.ZIP"), 0);

  FileRecord again = Record("GAMES.ZIP", 4);
  EXPECT_FALSE(AddFileRecord(again)) << "a name is stored once";
  // The refused add must give its lock back like a successful one, or the other nodes would be
  // kept waiting.
  EXPECT_FALSE(Databases[kFileSlot].lockHeld);
}

// Counting a download rewrites the record but touches no field that is part of a key. The test
// therefore expects the three transfer fields to change, the attachment to stay, and no index to
// be marked as changed for the other stations.
TEST_F(FileDatabaseTest, DownloadCountChangesNoKey) {
  OpenBoard();
  FileRecord record = Record("GAMES.ZIP", 3);
  PutText(record.image, kFileKeywords, kKeywordLength, "ARCADE");
  SetAttachment(record, std::vector<uint8_t>(300, 0x5A));
  ASSERT_TRUE(AddFileRecord(record));
  const int32_t ref = Find(1, FileNameKey("GAMES.ZIP"));
  ClearStationOneSlot();

  CountDownload("games.zip");
  const FileRecord after = Load(ref);
  EXPECT_EQ(GetU16(after.image, kFileTimesDownloaded), 1);
  EXPECT_EQ(GetU16(after.image, kFileTransferDate), Today());
  // The clock may move on between the update and this check, so two seconds of difference are
  // allowed.
  EXPECT_NEAR(GetI32(after.image, kFileTransferTime), Now(), 2);
  EXPECT_EQ(std::vector<uint8_t>(after.image.begin() + kFileFixedLength, after.image.end()),
            std::vector<uint8_t>(300, 0x5A));
  // 7Eh masks bits 1 to 6, the six indexes; the data header's bit 0 and the news bit 7 are left
  // out of the test.
  EXPECT_EQ(StationOneSlot() & 0x7E, 0) << "no index changed";
  EXPECT_EQ(Trimmed(platform::RowText(13)), "File: GAMES.ZIP    Updated In The DataBase.");
  // Each part of the line has its own colour: "File: " takes columns 1 to 6, the name is filled to
  // twelve from column 7, and the text begins at column 20 after one blank.
  EXPECT_EQ(platform::CellAt(13, 1).attribute, 14);
  EXPECT_EQ(platform::CellAt(13, 7).attribute, 15);
  EXPECT_EQ(platform::CellAt(13, 20).attribute, 10);

  // Without clearing, row 13 could still show the line of the first call. The failure line repeats
  // the name as the caller typed it, in lower case.
  platform::ClearScreen();
  CountDownload("nosuch.zip");
  EXPECT_EQ(Trimmed(platform::RowText(13)), "Error  nosuch.zip Doesn't exist in database");
  EXPECT_EQ(platform::CellAt(13, 1).attribute, 12);
  EXPECT_EQ(platform::CellAt(13, 8).attribute, 12);
  EXPECT_FALSE(Databases[kFileSlot].lockHeld);
}

// The download post-processor keeps a status-log name whole; its record holds 12 characters.
TEST_F(FileDatabaseTest, ADownloadOfALongNameCountsInTheRecordOfItsFirstTwelve) {
  OpenBoard();
  FileRecord record = Record("LONGFILENAME", 2);
  ASSERT_TRUE(AddFileRecord(record));
  const int32_t ref = Find(1, FileNameKey("LONGFILENAME"));
  CountDownload("longfilename.zip");
  EXPECT_EQ(GetU16(Load(ref).image, kFileTimesDownloaded), 1);
  EXPECT_EQ(Trimmed(platform::RowText(13)), "File: LONGFILENAME Updated In The DataBase.");
}

TEST_F(FileDatabaseTest, AKeywordInTwoSlotsIsIndexedOnce) {
  OpenBoard();
  FileRecord record = Record("TWICE.ZIP", 1);
  PutText(record.image, kFileKeywords, kKeywordLength, "GAMES");
  // 33 bytes on is the fourth slot. The two spellings give the same key, so one index entry has to
  // serve both slots.
  PutText(record.image, kFileKeywords + 33, kKeywordLength, "games");
  ASSERT_TRUE(AddFileRecord(record));
  EXPECT_EQ(Databases[kFileSlot].handle->Descriptors[6].KeyCount, 1);
  // Emptying one of the two slots keeps the entry the other one still needs.
  const int32_t ref = Find(1, FileNameKey("TWICE.ZIP"));
  FileRecord changed = Load(ref);
  PutText(changed.image, kFileKeywords, kKeywordLength, "");
  // The update must compare the old and new keywords as sets. Comparing slot by slot would delete
  // the entry for GAMES, although the fourth slot still needs it.
  ASSERT_TRUE(UpdateFileRecord("TWICE.ZIP", changed));
  EXPECT_EQ(Find(6, KeywordKey("GAMES")), ref);
}

TEST_F(FileDatabaseTest, UpdateMovesChangedKeysOnly) {
  OpenBoard();
  FileRecord record = Record("OLD.ZIP", 1);
  PutText(record.image, kFileKeywords, kKeywordLength, "ONE");
  PutText(record.image, kFileKeywords + 11, kKeywordLength, "TWO");
  ASSERT_TRUE(AddFileRecord(record));
  FileRecord taken = Record("TAKEN.ZIP", 1);
  ASSERT_TRUE(AddFileRecord(taken));
  const int32_t ref = Find(1, FileNameKey("OLD.ZIP"));

  FileRecord renamed = Load(ref);
  PutText(renamed.image, kFileName, kFileNameLength, "TAKEN.ZIP");
  // The refused update leaves the stored record as it was, so the same copy can be given another
  // name and used again below.
  EXPECT_FALSE(UpdateFileRecord("OLD.ZIP", renamed)) << "never onto a stored name";

  // Keywords swap slots and one is replaced by a keyword already in another slot.
  PutText(renamed.image, kFileName, kFileNameLength, "new.zip");
  PutText(renamed.image, kFileKeywords, kKeywordLength, "TWO");
  PutText(renamed.image, kFileKeywords + 11, kKeywordLength, "TWO");
  // The first argument names the record as it is stored now, in either case; the new name comes
  // from the image.
  ASSERT_TRUE(UpdateFileRecord("old.zip", renamed));
  EXPECT_EQ(Find(1, FileNameKey("NEW.ZIP")), ref);
  EXPECT_EQ(Find(1, FileNameKey("OLD.ZIP")), 0);
  EXPECT_EQ(Find(2, WordKey(1) + FileNameKey("NEW.ZIP")), ref);
  // The digit is "0" because this record lacks the group flag; with the flag, the same index uses
  // "1".
  EXPECT_EQ(Find(4, Key("0") + FileNameKey("NEW.ZIP")), ref);
  // ONE is gone from both slots and loses its entry. TWO was stored before and now fills both
  // slots, so its entry has to survive.
  EXPECT_EQ(Find(6, PackedTextKey("TWO", 8)), ref);
  EXPECT_EQ(Find(6, PackedTextKey("ONE", 8)), 0);
  EXPECT_EQ(FileNameOf(Load(ref)), "NEW.ZIP");
}

TEST_F(FileDatabaseTest, UploadedFileRecordAndTheAlreadyExistsLine) {
  OpenBoard();
  const std::string path = dir_ / "upload.zip";
  std::ofstream(path) << std::string(1234, 'x');
  const FileFacts facts = ReadFileFacts(path);
  ASSERT_TRUE(facts.found);
  EXPECT_EQ(facts.size, 1234);
  // File times are kept in steps of two seconds, so the value is even whatever second the file was
  // written in.
  EXPECT_EQ(facts.time % 2, 0);

  ASSERT_TRUE(AddUploadedFile("upload.zip", facts, "A fine file", "JOHN SMITH", 2, true, false,
                              ""));
  // The screen shows the name as it was passed in, while the record below holds it in upper case.
  EXPECT_EQ(Trimmed(platform::RowText(12)), "File: upload.zip   Added To The DataBase");
  const FileRecord stored = Load(Find(1, FileNameKey("UPLOAD.ZIP")));
  EXPECT_EQ(FileNameOf(stored), "UPLOAD.ZIP");
  EXPECT_EQ(GetI32(stored.image, kFileSize), 1234);
  EXPECT_EQ(GetU16(stored.image, kFileDate), facts.date);
  EXPECT_EQ(GetI32(stored.image, kFileTime), facts.time);
  EXPECT_EQ(GetU16(stored.image, kFileTransferDate), Today());
  EXPECT_EQ(GetText(stored.image, kFileUploader, kFileUploaderLength), "JOHN SMITH");
  EXPECT_EQ(GetText(stored.image, kFileDescription, kFileDescriptionLength), "A fine file");
  // Compared as a whole word, so a group flag set by mistake would fail here too.
  EXPECT_EQ(GetU16(stored.image, kFileFlags), kFailedScanFlag);
  EXPECT_EQ(GetU16(stored.image, kFileArea), 2);
  EXPECT_EQ(GetU16(stored.image, kFileAttachLength), 0);

  platform::ClearScreen();
  EXPECT_FALSE(AddUploadedFile("UPLOAD.ZIP", facts, "", "MARY", 2, false, false, ""));
  EXPECT_EQ(Trimmed(platform::RowText(12)),
            "* ERROR * File: UPLOAD.ZIP   already exists, add can not be completed!!");
  EXPECT_EQ(platform::CellAt(12, 1).attribute, 12);
  EXPECT_EQ(platform::CellAt(12, 11).attribute, 11);
  EXPECT_EQ(platform::CellAt(12, 17).attribute, 15);
  // Column 29 is the blank after the twelve-character name, and it is already written in the
  // colour of the closing text.
  EXPECT_EQ(platform::CellAt(12, 29).attribute, 10);
}

// The body of EXPECT_EXIT runs in a child process, so the injected fault and the stop do not reach
// the fixture here. A fatal stop exits with code 0, which alone proves little; the screen dump
// shows which stop it was. The error code follows the message without a blank.
TEST_F(FileDatabaseTest, AFailedStoreOfTheRecordIsFatal) {
  OpenBoard();
  EXPECT_EXIT(
      {
        setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
        platform::FailNthCall(platform::FileCall::Write, 1, EACCES, true);
        AddUploadedFile("NEW.ZIP", FileFacts{}, "", "JOHN", 1, false, false, "");
      },
      ::testing::ExitedWithCode(0), "");
  // A write the disk refused is the file step's own failure, not a conflict with another node.
  EXPECT_EQ(DumpedRow20(), "* ERROR * Attempted to add record10140");
}

// Opened journaled, everything under one lock is one change, which the unlock commits. A change
// it could not commit is undone: the upload is not reported as added, the program stops.
TEST_F(FileDatabaseTest, AnUploadTheUnlockHadToUndoIsFatal) {
  StartBoard();
  // Has to stand between the two calls: StartBoard resets the configuration, and OpenBoard reads
  // the open mode but does not run StartBoard a second time.
  frame::Makewild.openMode = 2;
  OpenBoard();
  ASSERT_TRUE(Databases[kFileSlot].handle->JournalMode);
  // The exit with 1 at the end of the body is reached only if the add returns, so carrying on
  // after a failed commit fails the test.
  EXPECT_EXIT(
      {
        setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
        platform::FailCallOnFile(platform::FileCall::Commit, "ALLFILES.DAT", EIO);
        AddUploadedFile("NEW.ZIP", FileFacts{}, "", "JOHN", 1, false, false, "");
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
  // 10150: the data file's commit failed.
  EXPECT_EQ(DumpedRow20(), "* ERROR * Unable to commit the change to file FILE 10150");
  // The parent looks into the same files the child worked on, so a key that outlived the undo
  // would be found.
  EXPECT_EQ(Find(1, FileNameKey("NEW.ZIP")), 0);
}

// A fatal stop inside a journaled change ends the process with the change open: its end undoes
// the change, so the record stored before the stop goes with the keys it never got.
TEST_F(FileDatabaseTest, AFatalStopInsideAChangeLeavesTheDatabaseAsBefore) {
  StartBoard();
  frame::Makewild.openMode = 2;
  OpenBoard();
  FileRecord old = Record("OLD.ZIP", 1);
  SetAttachment(old, std::vector<uint8_t>(700, 0x5A));
  ASSERT_TRUE(AddFileRecord(old));
  const int32_t ref = Find(1, FileNameKey("OLD.ZIP"));
  engine::RecordFile& f = *Databases[kFileSlot].handle;
  // Index 2 already holds NEW.ZIP's key: its third operation, the second key, finds it present.
  const Key taken = WordKey(1) + FileNameKey("NEW.ZIP");
  ASSERT_TRUE(LockDatabase(kFileSlot));
  // Plants the key without a record of that name. The name index therefore reports NEW.ZIP as
  // free, and the add gets as far as storing the record and its first key before it fails.
  engine::SharedAddKey(f, 2, ref, taken);
  UnlockDatabase(kFileSlot);
  // Taken after OLD.ZIP and its attachment are stored; record pieces left behind by the stopped
  // add would raise it.
  const int32_t highest = f.Descriptors[0].HighestNumber;
  EXPECT_EXIT(
      {
        setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
        FileRecord record = Record("NEW.ZIP", 1);
        SetAttachment(record, std::vector<uint8_t>(700, 0xA5));
        AddFileRecord(record);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(DumpedRow20(), "* ERROR * Adding key number: 210230");
  // Closing and opening again makes the checks below work from the files, not from what this
  // process still holds in memory.
  CloseBoard();
  StartBoard();
  frame::Makewild.openMode = 2;
  OpenBoard();
  EXPECT_EQ(Find(1, FileNameKey("NEW.ZIP")), 0);
  EXPECT_EQ(Databases[kFileSlot].handle->Descriptors[0].HighestNumber, highest);
  ASSERT_TRUE(LockDatabase(kFileSlot));
  // That the planted key can be deleted shows that the undo took back only the child's change.
  engine::SharedDeleteKey(*Databases[kFileSlot].handle, 2, ref, taken);
  EXPECT_TRUE(engine::EngineStatus.Ok);
  UnlockDatabase(kFileSlot);
}

// The index cannot be read: the lookup of the name fails, which is no "not found". The upload
// stops with its message, and no second record is added for the stored name.
TEST_F(FileDatabaseTest, AFailedLookupAddsNothing) {
  OpenBoard();
  FileRecord record = Record("OLD.ZIP", 1);
  ASSERT_TRUE(AddFileRecord(record));
  CloseBoard();
  OpenBoard();  // an empty page buffer: the lookup reads the index file
  // The child writes to the same directory, so comparing the bytes before and after shows whether
  // it stored anything.
  const std::vector<uint8_t> data = FileBytes(DatabaseName("ALLFILES.DAT"));
  EXPECT_EXIT(
      {
        setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
        FailReadsOf(Databases[kFileSlot].handle->IndexFile.Handle, EACCES);
        AddUploadedFile("OLD.ZIP", FileFacts{}, "", "JOHN", 1, false, false, "");
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(DumpedRow20(), "* ERROR * Error adding file to Database (ADDREC)10140");
  EXPECT_EQ(FileBytes(DatabaseName("ALLFILES.DAT")), data);
}

// The update re-reads the stored record; one that is not in use (its status word not 0) is not
// written over, whatever the caller's copy holds.
TEST_F(FileDatabaseTest, AnUpdateChecksTheStoredRecordsStatus) {
  OpenBoard();
  FileRecord record = Record("OLD.ZIP", 1);
  ASSERT_TRUE(AddFileRecord(record));
  const int32_t ref = Find(1, FileNameKey("OLD.ZIP"));
  ASSERT_GT(ref, 0);
  SetStoredStatus(ref, 7);
  // Read after the status was changed, so the comparison below covers that byte as well as the
  // rest of the record.
  const std::vector<uint8_t> data = FileBytes(DatabaseName("ALLFILES.DAT"));
  EXPECT_EXIT(
      {
        setenv("TX_SCREEN_DUMP", dumpFile_.c_str(), 1);
        UpdateFileRecord("OLD.ZIP", record);
      },
      ::testing::ExitedWithCode(0), "");
  // The 0 at the end is the engine's code: the read itself succeeded, and it is the status word
  // that stops the update.
  EXPECT_EQ(DumpedRow20(), "* ERROR * Error loading record0");
  EXPECT_EQ(FileBytes(DatabaseName("ALLFILES.DAT")), data);
  // A caller's copy with a status word of its own is no reason to refuse a good stored record.
  SetStoredStatus(ref, 0);
  // The 9 must neither block the update nor reach the file.
  PutI32(record.image, kFileRecordStatus, 9);
  EXPECT_TRUE(UpdateFileRecord("OLD.ZIP", record));
  FileRecord stored;
  LoadFileRecord(ref, stored);
  EXPECT_EQ(GetI32(stored.image, kFileRecordStatus), 0) << "every record written is in use";
}

TEST_F(FileDatabaseTest, FactsOfAMissingFileCarryNoValidDateOrTime) {
  OpenBoard();
  const FileFacts facts = ReadFileFacts(dir_ / "missing.zip");
  EXPECT_FALSE(facts.found);
  EXPECT_EQ(facts.size, 0);
  EXPECT_EQ(facts.date, kNoDate);
  EXPECT_EQ(facts.time, kNoTime);
  // A file without facts is still added; its date and time fields take the two marker values.
  ASSERT_TRUE(AddUploadedFile("missing.zip", facts, "gone", "JOHN", 1, false, false, ""));
  const FileRecord stored = Load(Find(1, FileNameKey("MISSING.ZIP")));
  EXPECT_EQ(GetU16(stored.image, kFileDate), kNoDate);
  EXPECT_EQ(GetI32(stored.image, kFileTime), kNoTime);
  // Index 3 is built from the markers like from real values, so the record can be found there too.
  EXPECT_EQ(Find(3, WordKey(1) + WordKey(kNoDate) + LongKey(kNoTime)),
            Find(1, FileNameKey("MISSING.ZIP")));
}

TEST_F(FileDatabaseTest, FactsOfADirectoryEntryOfA20yyYear) {
  OpenBoard();
  const std::string path = dir_ / "old.txt";
  std::ofstream(path) << "x";
  tm when{};
  // The year counts from 1900 and the month from 0, so 6 is July.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 6;
  when.tm_mday = 14;
  when.tm_hour = 10;
  when.tm_min = 30;
  when.tm_sec = 15;
  // A value of -1 lets mktime work out summer time itself; a fixed 0 or 1 could shift the hour by
  // one in some time zones.
  when.tm_isdst = -1;
  const time_t stamp = mktime(&when);
  // The first entry is the access time, the second the modification time; both get the same stamp.
  const timespec times[2] = {{stamp, 0}, {stamp, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  const FileFacts facts = ReadFileFacts(path);
  EXPECT_EQ(facts.date, DayNumber(1924, 7, 14));
  // The odd second 15 is rounded down to 14, and the year 2024 above has become 1924 in the day
  // number.
  EXPECT_EQ(facts.time, SecondsOfDay(10, 30, 14));
}

}  // namespace
}  // namespace tx::bbsdb
