// The board's two databases filled for the tools' tests: ALLUSERS with users (some with a second
// name) and ALLFILES with files (uploaders, keywords, attachments over continuation records),
// each with deleted records and pages on its free chains, built and closed the way the board
// keeps them. Also the real txdb, and the lookups a repaired database must answer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/bbsdb/board_fixture.h"
#include "tests/support/run_program.h"

namespace tx::txdb {

class BoardDatabasesTest : public bbsdb::BoardTest {
 public:
  static constexpr int kUsers = 200, kFiles = 200;

  // The six files in this test's directory, the board closed. They are built once per build of
  // the test program and shared by its processes; each test gets a copy.
  void BuildBoardDatabases();

  std::string Users() const { return DatabaseName("ALLUSERS"); }
  std::string Files() const { return DatabaseName("ALLFILES"); }

  testing::ProgramResult Txdb(std::vector<std::string> arguments);

  // Record number -> bytes of every record the database holds in use (for ALLFILES the base
  // records), read raw from the data file as it stands.
  std::map<int32_t, std::vector<uint8_t>> RecordsInUse(const std::string& database);

  // Opens the board and looks every record in use up by each of its keys through the board's
  // lookups (by name, by file name, by each index); failures are test failures.
  void ExpectEveryRecordFound();

  // The record numbers of user i and file i, for damages aimed at one record.
  int32_t UserNumber(int i);
  int32_t FileNumber(int i);

  // The six files as BuildBoardDatabases left them, kept and put back between cases.
  void KeepGoodCopy();
  void PutGoodCopyBack();
  std::vector<std::string> DatabaseFileNames() const;

  // Through the engine, on the closed database: the entry (oldKey, n) of the index removed and
  // (newKey, n) added; an empty key is neither.
  void ChangeEntry(const std::string& database, int index, int32_t n, const std::string& oldKey,
                   const std::string& newKey);

  std::map<std::string, std::vector<uint8_t>> good_;

  static std::string UserName(int i);
  static std::string FileName(int i);

 private:
  // Fills the board's databases in this test's directory.
  void FillBoardDatabases();
};

}  // namespace tx::txdb
