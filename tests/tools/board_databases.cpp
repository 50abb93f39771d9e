/*
 * Fills a board's user and file databases with predictable records, gives each test its own copy
 * and looks the records up again. Names and fields follow from a number i, so tests can work them
 * out. The fill adds everything, deletes a third, closes the board and must pass txdb check before
 * the files are shared. Several methods open and close the board themselves, so tests call them
 * with it closed.
 */
#include "tests/tools/board_databases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "bbsdb/connection.h"
#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "tests/engine/file_bytes.h"
#include "tests/support/binary_file.h"
#include "tests/support/shared_build.h"

namespace tx::txdb {

namespace {

using namespace tx::bbsdb;
using engine::EngineStatus;

constexpr const char* kLevels[] = {"NEW", "MEMBER", "SYSOP"};

// True for 1, 4, 7 and so on, 67 of 200. As i % 3 also picks a user's level and second name, the
// deleted users are exactly the MEMBER ones, and users with a second name stay.
bool Deleted(int i) { return i % 3 == 1; }

// Different moduli make some values repeat and leave others empty. File 42 gets area 1, keyword
// KW6 in slots 1 and 3, GAME in slot 5 and a 600-byte attachment, since 42 % 4 is 2.
FileRecord NewFile(int i) {
  FileRecord record = EmptyFileRecord();
  PutText(record.image, kFileName, kFileNameLength, BoardDatabasesTest::FileName(i));
  PutI32(record.image, kFileSize, i * 1000);
  PutU16(record.image, kFileDate, static_cast<uint16_t>(30000 + i % 50));
  PutI32(record.image, kFileTime, i * 37);
  PutText(record.image, kFileUploader, kFileUploaderLength,
          i % 5 == 0 ? "" : BoardDatabasesTest::UserName(i % 17 + 1));
  PutText(record.image, kFileDescription, kFileDescriptionLength, "file " + std::to_string(i));
  PutU16(record.image, kFileArea, static_cast<uint16_t>(i % 3 + 1));
  PutU16(record.image, kFileFlags, i % 4 == 0 ? kGroupFlag : 0);
  auto keyword = [&](std::size_t slot, const std::string& text) {
    PutText(record.image, kFileKeywords + (slot - 1) * (kKeywordLength + 1), kKeywordLength, text);
  };
  if (i % 2 == 0) keyword(1, "KW" + std::to_string(i % 9));
  if (i % 6 == 0) keyword(3, "KW" + std::to_string(i % 9));  // one keyword in two slots
  if (i % 7 == 0) keyword(5, "GAME");
  SetAttachment(record, std::vector<uint8_t>(static_cast<std::size_t>(i % 4) * 300,
                                             static_cast<uint8_t>(i)));
  return record;
}

// The keys are computed from the stored record, so it is loaded first and deleted last, after its
// nonempty keys have left their indexes.
void DeleteUsers() {
  engine::RecordFile& f = *Databases[kUserSlot].handle;
  LockDatabase(kUserSlot);
  for (int i = 1; i <= BoardDatabasesTest::kUsers; ++i) {
    if (!Deleted(i)) continue;
    int32_t ref = FindUserRecordNumber(BoardDatabasesTest::UserName(i));
    UserRecord user;
    LoadUserRecord(ref, user);
    for (int index = 1; index <= kUserIndexCount; ++index) {
      Key key = UserKey(user, index);
      if (!key.empty()) engine::SharedDeleteKey(f, index, ref, key);
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    }
    engine::SharedDeleteRecord(f, ref);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  }
  UnlockDatabase(kUserSlot);
}

void DeleteFiles() {
  engine::RecordFile& f = *Databases[kFileSlot].handle;
  LockDatabase(kFileSlot);
  for (int i = 1; i <= BoardDatabasesTest::kFiles; ++i) {
    if (!Deleted(i)) continue;
    int32_t ref = 0;
    ASSERT_TRUE(FindFileByName(BoardDatabasesTest::FileName(i), ref));
    FileRecord record;
    LoadFileRecord(ref, record);
    for (int index = 1; index < kKeywordIndex; ++index) {
      Key key = FileKey(record, index);
      if (!key.empty()) engine::SharedDeleteKey(f, index, ref, key);
    }
    for (const Key& key : KeywordKeys(record)) engine::SharedDeleteKey(f, kKeywordIndex, ref, key);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    // The attachment goes before the record does, because the delete below is given only the
    // number of the base record.
    SetAttachment(record, {});
    engine::PutVariableRecord(f, ref, record.image);  // frees the continuation records
    engine::SharedDeleteRecord(f, ref);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  }
  UnlockDatabase(kFileSlot);
}

// The record n of `index` is found by `key` (with duplicates, among the entries of that key).
bool Finds(engine::RecordFile& f, int index, const std::string& key, int32_t n) {
  int32_t ref = 0;
  engine::SharedFindKey(f, index, ref, key);
  // found starts as key, so the entry SharedFindKey landed on is compared before NextKey moves on.
  // The walk stops at the first different key or when the status is no longer Ok.
  for (std::string found = key; EngineStatus.Ok && found == key;
       engine::NextKey(f, index, ref, found)) {
    if (ref == n) return true;
  }
  return false;
}

}  // namespace

// The number after FIRST keeps names unique while last names repeat: users 1 and 14 both end in
// LAST1.
std::string BoardDatabasesTest::UserName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "FIRST%d LAST%d", i, i % 13);
  return name;
}

std::string BoardDatabasesTest::FileName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "F%05d.ZIP", i);
  return name;
}

void BoardDatabasesTest::BuildBoardDatabases() {
  const std::filesystem::path shared =
      testing::SharedBuild("board-databases", [this](const std::filesystem::path& into) {
        FillBoardDatabases();
        // A failed ASSERT leaves only the function it stands in, so a failure inside the fill is
        // seen here through HasFailure, before any file is copied.
        if (HasFailure()) return false;
        for (const std::string& name : DatabaseFileNames()) {
          std::filesystem::copy_file(name, into / std::filesystem::path(name).filename());
        }
        return true;
      });
  ASSERT_FALSE(shared.empty()) << "the board's databases were not built";
  for (const std::string& name : DatabaseFileNames()) {
    // Overwriting is needed in the process that ran the build, whose fill left the same six files
    // in this directory.
    std::filesystem::copy_file(shared / std::filesystem::path(name).filename(), name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

void BoardDatabasesTest::FillBoardDatabases() {
  OpenBoard();
  for (int i = 1; i <= kUsers; ++i) {
    UserRecord user = NewUser(UserName(i), kLevels[i % 3], static_cast<uint16_t>(i % 7),
                              i % 3 == 0 ? "ALT" + std::to_string(i) : "");
    ASSERT_TRUE(AddUserRecord(user)) << i;
  }
  for (int i = 1; i <= kFiles; ++i) {
    FileRecord record = NewFile(i);
    ASSERT_TRUE(AddFileRecord(record)) << i;
  }
  // The deletes follow all the adds, so no later add can take up the freed records and pages.
  DeleteUsers();
  DeleteFiles();
  CloseBoard();
  for (const std::string& database : {Users(), Files()}) {
    testing::ProgramResult check = Txdb({"check", database});
    ASSERT_EQ(check.exitStatus, 0) << check.standardOutput << check.standardError;
  }
}

testing::ProgramResult BoardDatabasesTest::Txdb(std::vector<std::string> arguments) {
  testing::ProgramRun run;
  run.program = std::string(TX_BIN_DIR) + "/txdb";
  run.arguments = std::move(arguments);
  run.timeoutSeconds = 60;
  testing::ProgramResult result = testing::RunProgram(run);
  EXPECT_TRUE(result.started);
  return result;
}

std::map<int32_t, std::vector<uint8_t>> BoardDatabasesTest::RecordsInUse(
    const std::string& database) {
  // Record 0 is the header, with the highest number at byte 8 and the record length at byte 12.
  // With length 100, record 3 is bytes 300 to 399 and counts only if the file has at least 400. A
  // negative highest number gives no records.
  std::vector<uint8_t> dat = engine::FileBytes(database + ".DAT");
  std::map<int32_t, std::vector<uint8_t>> records;
  const int32_t length = engine::ReadLE32(dat, 12);
  // Records past HighestNumber are in use by nobody.
  const std::size_t highest = static_cast<std::size_t>(std::max(engine::ReadLE32(dat, 8), 0));
  for (std::size_t n = 1; n <= highest && (n + 1) * length <= dat.size(); ++n) {
    auto first = dat.begin() + static_cast<std::ptrdiff_t>(n * length);
    // A first field of 0 marks a record in use; a free record keeps its chain link there.
    if (engine::ReadLE32(dat, n * length) == 0) records[static_cast<int32_t>(n)] = {first, first + length};
  }
  return records;
}

int32_t BoardDatabasesTest::UserNumber(int i) {
  OpenBoard();
  int32_t n = FindUserRecordNumber(UserName(i));
  CloseBoard();
  return n;
}

// Ask only for a file that was kept: a deleted one, such as file 4, fails the test.
int32_t BoardDatabasesTest::FileNumber(int i) {
  OpenBoard();
  int32_t n = 0;
  EXPECT_TRUE(FindFileByName(FileName(i), n)) << i;
  CloseBoard();
  return n;
}

std::vector<std::string> BoardDatabasesTest::DatabaseFileNames() const {
  std::vector<std::string> names;
  for (const std::string& database : {Users(), Files()}) {
    for (const char* extension : {".DAT", ".IX", ".DIA"}) names.push_back(database + extension);
  }
  return names;
}

void BoardDatabasesTest::KeepGoodCopy() {
  for (const std::string& name : DatabaseFileNames()) good_[name] = engine::FileBytes(name);
}

// Writes back only what KeepGoodCopy stored, so without that call it changes nothing.
void BoardDatabasesTest::PutGoodCopyBack() {
  for (const auto& [name, bytes] : good_) ASSERT_TRUE(testing::WriteBinaryFile(name, bytes));
}

// Goes from records to keys: it shows that no entry is lacking, and says nothing about surplus
// entries.
void BoardDatabasesTest::ExpectEveryRecordFound() {
  OpenBoard();
  engine::RecordFile& users = *Databases[kUserSlot].handle;
  for (const auto& [n, image] : RecordsInUse(Users())) {
    UserRecord user{image};
    // The qualifier is needed because the member UserName(int) hides the function that takes a
    // record.
    EXPECT_EQ(FindUserRecordNumber(bbsdb::UserName(user)), n) << bbsdb::UserName(user);
    for (int index = 1; index <= kUserIndexCount; ++index) {
      Key key = UserKey(user, index);
      EXPECT_TRUE(key.empty() || Finds(users, index, key, n)) << "user " << n << " index " << index;
    }
  }
  engine::RecordFile& files = *Databases[kFileSlot].handle;
  for (const auto& [n, image] : RecordsInUse(Files())) {
    FileRecord file{{image.begin(), image.begin() + kFileFixedLength}};
    int32_t ref = 0;
    EXPECT_TRUE(FindFileByName(FileNameOf(file), ref) && ref == n) << FileNameOf(file);
    for (int index = 1; index < kKeywordIndex; ++index) {
      Key key = FileKey(file, index);
      EXPECT_TRUE(key.empty() || Finds(files, index, key, n)) << "file " << n << " index " << index;
    }
    for (const Key& key : KeywordKeys(file)) {
      EXPECT_TRUE(Finds(files, kKeywordIndex, key, n)) << "file " << n << " keyword";
    }
  }
  CloseBoard();
}

// The data record is not touched, so index and record can disagree afterwards. Only oldKey leaves
// record n without that entry, only newKey gives it an extra one, and both replace the entry, the
// delete coming first.
void BoardDatabasesTest::ChangeEntry(const std::string& database, int index, int32_t n,
                                     const std::string& oldKey, const std::string& newKey) {
  StartBoard();
  engine::RecordFile* f = nullptr;
  engine::OpenFileSet(f, database, database, false);
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  if (!oldKey.empty()) engine::DeleteKey(*f, index, n, oldKey);
  EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  if (!newKey.empty()) engine::AddKey(*f, index, n, newKey);
  EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  engine::CloseFileSet(f);
  CloseBoard();
}

}  // namespace tx::txdb
