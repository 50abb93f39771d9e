// The real txdb binary on real files: a database written by exec reads back the same after
// closing and reopening, and check names every kind of damage put into a good database.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "engine/error_numbers.h"
#include "engine/error_texts.h"
#include "engine/index_page.h"
#include "engine/journal.h"
#include "engine/multi_user.h"
#include "engine/sections.h"
#include "engine/variable_records.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/file_bytes.h"
#include "tests/support/binary_file.h"
#include "tests/support/read_only_file.h"
#include "tests/support/run_program.h"
#include "tests/support/test_text.h"
#include "tools/txdb/exec.h"

namespace tx::engine {
namespace {

using tx::testing::ProgramResult;
using tx::testing::ProgramRun;

// Tests build a database through the engine or an exec script, close it, sometimes overwrite bytes
// at fixed offsets, and then run txdb as a separate process. The offsets are tied to the file
// layout. In the data header FreeCount is at 4, HighestNumber at 8, the record length at 12 and
// the in-use byte at 20. In the index header HighestNumber is at 8 and KeyCount at 22. A layout
// change means changing these numbers too.
class TxdbTest : public EngineTest {
 protected:
  // Empty input leaves standardInput unset, so a caller cannot ask for an explicitly empty script.
  // A failed start is only an EXPECT: the test runs on, and its later checks see whatever result
  // came back.
  ProgramResult Txdb(std::vector<std::string> arguments, std::string input = {}) {
    ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/txdb";
    run.arguments = std::move(arguments);
    if (!input.empty()) run.standardInput = input;
    ProgramResult result = tx::testing::RunProgram(run);
    EXPECT_TRUE(result.started);
    return result;
  }

  // txdb check on the database; its fault lines.
  std::string CheckOutput(int expectedStatus) {
    // The tests expect status 0 for an undamaged database and 1 when faults are found. Both output
    // streams go into the failure message, but only standard output is returned for searching.
    ProgramResult result = Txdb({"check", Name("DB")});
    EXPECT_EQ(result.exitStatus, expectedStatus) << result.standardOutput << result.standardError;
    return result.standardOutput;
  }

  // The number AddRecord hands back in n is dropped. In a new file the records are numbered 1 to
  // count, which the callers rely on when they add keys or delete by number. The byte passed to
  // Record wraps after 255, so contents repeat in large databases.
  void AddRecords(RecordFile* f, int count) {
    for (int i = 0; i < count; ++i) {
      int32_t n = 0;
      AddRecord(*f, n, Record(*f, static_cast<uint8_t>(i)));
    }
  }

  // A closed, clean database: 1 index of 4-byte unique keys over `keys` records.
  void GoodDatabase(int keys) {
    // Record length 24, and one index with a key length of 4 and flags 0. PageOffset holds only
    // for this key length.
    RecordFile* f = Create("DB", 24, {{4, 0}});
    AddRecords(f, keys);
    for (int i = 1; i <= keys; ++i) {
      char key[12];
      // Zero padding makes byte order equal numeric order, so "0009" sorts before "0010", and each
      // key fills the full four bytes. Keys therefore go in ascending, which decides how the pages
      // split; the padding holds up to 9999.
      std::snprintf(key, sizeof key, "%04d", i);
      AddKey(*f, 1, i, key);
    }
    Close(f);
    // Checking the database before any patch shows that faults reported later come from the patch
    // and not from the way the database was built.
    EXPECT_EQ(CheckOutput(0), "no damage found\n");
  }

  // A page is a 6-byte head (2-byte Count, 4-byte LeftChild) and 62 items of 13 bytes: two 4-byte
  // numbers, a key length byte and four key bytes. That makes 812 bytes, so page 1 starts at 812
  // and page 2 at 1624. The header takes the place of page 0.
  long PageOffset(int32_t page) const { return page * (6 + 62 * 13); }
};

TEST_F(TxdbTest, ExecWritesWhatListsReadBackAfterReopening) {
  // 48 hex digits are the 24 bytes of one record, the length given to create.
  std::string record1(48, 'A'), record2(48, 'B'), record3(48, 'C');
  // Index 1 takes unique keys of up to 4 bytes, index 2 takes duplicates of up to 2 bytes. Key
  // 5858 is added for record 3 before record 1, so the findkey and nextkey answers show that equal
  // keys come back by record number and not in the order they were added.
  std::string script =
      "create 24 4u 2d\n"
      "lock\n"
      "addrec " + record1 + "\naddrec " + record2 + "\naddrec " + record3 + "\n"
      "addkey 1 1 41414141\naddkey 1 2 42\naddkey 1 3 4343\n"
      "addkey 2 3 5858\naddkey 2 1 5858\naddkey 2 2 59\n"
      "delrec 2\ndelkey 1 2 42\ndelkey 2 2 59\n"
      "unlock\nclose\nopen\n"
      "findkey 2 5858\nnextkey 2\nnextkey 2\ngetrec 3\n"
      "lock\naddkey 1 1 41414141\nputrec 1 " + record2 + "\nunlock\nclose\n";
  ProgramResult result = Txdb({"exec", Name("DB")}, script);
  ASSERT_EQ(result.exitStatus, 2) << "two lines answered err: " << result.standardError;
  // One answer per script line, 26 in all. Error 10250 is the second nextkey running out of keys
  // equal to or above 5858; 10230 is the unique index refusing 41414141 again. The putrec after
  // that refusal still succeeds, so an error does not end the script.
  std::vector<std::string> expected = {
      "ok", "ok", "ok 1", "ok 2", "ok 3", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok",
      "ok", "ok", "ok", "ok 1", "ok 3 5858", "err 10250", "ok " + record3, "ok", "err 10230",
      "ok", "ok", "ok"};
  EXPECT_EQ(tx::testing::LinesOf(result.standardOutput), expected);

  ProgramResult keys1 = Txdb({"keys", Name("DB"), "1"});
  EXPECT_EQ(keys1.standardOutput, "1 41414141\n3 4343\n");
  ProgramResult keys2 = Txdb({"keys", Name("DB"), "2"});
  EXPECT_EQ(keys2.standardOutput, "1 5858\n3 5858\n");
  ProgramResult records = Txdb({"records", Name("DB")});
  // Record 1 now holds the contents of record2 from the final putrec, and the deleted record 2 is
  // left out of the list.
  EXPECT_EQ(records.standardOutput, "1 " + record2 + "\n3 " + record3 + "\n");
  EXPECT_EQ(CheckOutput(0), "no damage found\n");
  ProgramResult info = Txdb({"info", Name("DB")});
  EXPECT_NE(info.standardOutput.find("records: highest 3, free 1"), std::string::npos)
      << info.standardOutput;
  EXPECT_NE(info.standardOutput.find("in-use byte: 0"), std::string::npos);
}

// A sysop checks a copy of a suspect database that he cannot, or must not, write to.
TEST_F(TxdbTest, InspectsADatabaseItCannotWrite) {
  GoodDatabase(70);
  // Taken while the files are still writable, as the reference for the read-only run. Seventy keys
  // do not fit one page of 62, so the walk covers more than one page.
  const std::string keysBefore = Txdb({"keys", Name("DB"), "1"}).standardOutput;
  tx::testing::ReadOnlyFile data(Name("DB.DAT"));
  tx::testing::ReadOnlyFile index(Name("DB.IX"));
  // Root can write a file whatever its permission bits say, and the test would then prove nothing,
  // so it skips.
  if (!data.readOnly() || !index.readOnly()) GTEST_SKIP() << "no read-only files for root here";
  EXPECT_EQ(CheckOutput(0), "no damage found\n");
  // Only the first command spells out its type. The loop takes the list's element type from it,
  // and the second braces convert to that type.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"info", Name("DB")}, {"records", Name("DB")}}) {
    ProgramResult result = Txdb(command);
    EXPECT_EQ(result.exitStatus, 0) << command[0] << ": " << result.standardError;
  }
  ProgramResult keys = Txdb({"keys", Name("DB"), "1"});
  EXPECT_EQ(keys.exitStatus, 0) << keys.standardError;
  EXPECT_EQ(keys.standardOutput, keysBefore);
}

TEST_F(TxdbTest, ExecAnswersErrorsAndBadLines) {
  // The order of lines picks the errors: getrec before any open, open before the files exist, then
  // a record length of 20 where 21 is the least. After the good create, "00" is one byte instead
  // of 24, and the full record is refused with 10376 because no lock was taken.
  ProgramResult result =
      Txdb({"exec", Name("DB")}, "getrec 1\nopen\ncreate 20\ncreate 24 4u\naddrec 00\n"
                                 "addrec " + std::string(48, '0') + "\nfrobnicate\n");
  EXPECT_EQ(result.exitStatus, 2);
  std::vector<std::string> expected = {"err 10080", "err 9903", "err 10020", "ok",
                                       "err 4 a record of the record length in hex",
                                       "err 10376", "err 1 unknown operation frobnicate"};
  EXPECT_EQ(tx::testing::LinesOf(result.standardOutput), expected);
  // A refused line is reported on standard error as well as in the answers.
  EXPECT_NE(result.standardError.find("unknown operation frobnicate"), std::string::npos);
}

TEST_F(TxdbTest, CommandLine) {
  EXPECT_EQ(Txdb({"--help"}).exitStatus, 0);
  ProgramResult version = Txdb({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.standardOutput, "txdb 1.0\n");
  // A missing argument and a missing database both give status 2, which keeps them apart from the
  // 1 that stands for damage.
  EXPECT_EQ(Txdb({"info"}).exitStatus, 2);
  ProgramResult missing = Txdb({"info", Name("NONE")});
  EXPECT_EQ(missing.exitStatus, 2);
  EXPECT_NE(missing.standardError.find("9903"), std::string::npos);
}

TEST_F(TxdbTest, CheckNamesKeysOutOfOrderAndWrongCounts) {
  GoodDatabase(40);
  // Page 1 is the root leaf: swap the keys of items 1 and 2.
  PatchFile(Name("DB.IX"), PageOffset(1) + 6 + 9, {'0', '0', '0', '2'});
  // Key text starts 9 bytes into an item, after the two numbers and the length byte: item 1 at 812
  // + 6 + 9 = 827, item 2 at 840. Both keys are four characters long, so the length bytes stay
  // right and only the order is wrong.
  PatchFile(Name("DB.IX"), PageOffset(1) + 6 + 13 + 9, {'0', '0', '0', '1'});
  // KeyCount goes from 40 to 41 while the tree keeps its 40 entries. Both faults are expected from
  // one run, so check has to go on after the first.
  PatchFile(Name("DB.IX"), 22, LE32(41));
  std::string out = CheckOutput(1);
  EXPECT_NE(out.find("index 1 page 1: item 2: keys out of order"), std::string::npos) << out;
  EXPECT_NE(out.find("index 1: 40 entries in the tree, KeyCount says 41"), std::string::npos);
}

TEST_F(TxdbTest, CheckNamesPagesWithTooFewOrTooManyItems) {
  GoodDatabase(63);  // root 3 over leaves 1 and 2 of 31 items each
  // Count is the little-endian 16-bit number at the start of the page. With 31, half of 62, as the
  // least, 30 is the first value too low. The root is exempt: here it holds a single item, and
  // GoodDatabase found no damage.
  PatchFile(Name("DB.IX"), PageOffset(2), {30, 0});
  std::string out = CheckOutput(1);
  EXPECT_NE(out.find("index 1 page 2: 30 items, fewer than 31"), std::string::npos) << out;
  // 63 is the first value above the 62 items a page has room for.
  PatchFile(Name("DB.IX"), PageOffset(2), {63, 0});
  out = CheckOutput(1);
  EXPECT_NE(out.find("index 1 page 2: Count 63 outside 0..62"), std::string::npos) << out;
}

TEST_F(TxdbTest, CheckNamesLeavesAtDifferentDepths) {
  // Two levels hold at most 62 + 63 x 62 = 3968 keys, so 4000 force a third.
  GoodDatabase(4000);
  RecordFile* f = Open("DB");
  // The page numbers are read through the engine, since they depend on how the pages split. The
  // one slot is reused, so each LeftChild is copied out before the next fetch replaces the page.
  int32_t root = f->Descriptors[1].Root;
  PageSlot slot;
  ASSERT_TRUE(FetchPage(*f, root, 1, slot));
  int32_t inner = PageIn(slot).LeftChild;
  ASSERT_TRUE(FetchPage(*f, inner, 1, slot));
  int32_t leaf = PageIn(slot).LeftChild;
  ASSERT_TRUE(FetchPage(*f, leaf, 1, slot));
  ASSERT_EQ(PageIn(slot).LeftChild, 0) << "three levels";
  // Closed first, so that the patch and the txdb run work on files this process no longer holds
  // open.
  Close(f);
  PatchFile(Name("DB.IX"), PageOffset(root) + 2, LE32(leaf));  // root's LeftChild -> a leaf
  std::string out = CheckOutput(1);
  // With the root at depth 1, the leaf hung directly below it is at depth 2. It comes first in key
  // order and sets the expected depth, so the untouched leaves at depth 3 are the ones reported.
  EXPECT_NE(out.find("leaf at depth 3, other leaves at depth 2"), std::string::npos) << out;
}

TEST_F(TxdbTest, CheckNamesFreeChainFaultsAndKeysOnFreeRecords) {
  RecordFile* f = Create("DB", 24, {{4, 0}});
  AddRecords(f, 6);
  // This key is left in place on purpose when record 5 is deleted. It stays for the whole test, so
  // check returns 1 in every step and only the message text tells the later faults apart.
  AddKey(*f, 1, 5, "FIVE");
  DeleteRecord(*f, 2);
  DeleteRecord(*f, 3);  // chain 3 -> 2 -> end
  DeleteRecord(*f, 5);  // chain 5 -> 3 -> 2, and a key still points at 5
  Close(f);
  std::string out = CheckOutput(1);
  EXPECT_NE(out.find("index 1 page 1: item 1: points at free record 5"), std::string::npos) << out;
  // Record 2 starts at 2 x 24 = 48, because the header takes the place of record 0. A free record
  // keeps the number of the next free one in its first four bytes, so the chain becomes 5 -> 3 ->
  // 2 -> 5.
  PatchFile(Name("DB.DAT"), 2 * 24, LE32(5));  // 2 links back to 5
  out = CheckOutput(1);
  EXPECT_NE(out.find("data file: free chain loops back to 5"), std::string::npos) << out;
  // -1 ends the chain again, so the walk finishes with three numbers and the wrong FreeCount can
  // be tested alone.
  PatchFile(Name("DB.DAT"), 2 * 24, LE32(-1));
  PatchFile(Name("DB.DAT"), 4, LE32(4));
  out = CheckOutput(1);
  EXPECT_NE(out.find("data file: free chain holds 3 numbers, FreeCount says 4"),
            std::string::npos) << out;
  PatchFile(Name("DB.DAT"), 20, {1});
  out = CheckOutput(1);
  EXPECT_NE(out.find("in-use byte set"), std::string::npos) << out;
}

TEST_F(TxdbTest, ADamagedRecordLengthIsReportedNotRead) {
  GoodDatabase(3);
  // One length is positive but below the least allowed, 21, and the other is negative. Each pass
  // overwrites the same header field, so nothing needs restoring between them.
  for (int32_t length : {5, -7}) {
    PatchFile(Name("DB.DAT"), 12, LE32(length));
    std::string damaged = "record length " + std::to_string(length) + " is damaged";
    ProgramResult records = Txdb({"records", Name("DB")});
    EXPECT_EQ(records.exitStatus, 1) << length << records.standardError;
    EXPECT_NE(records.standardError.find(damaged), std::string::npos) << records.standardError;
    // The board's views refuse it by its layout before they read a record.
    for (const char* command : {"users", "files"}) {
      ProgramResult result = Txdb({command, Name("DB")});
      EXPECT_EQ(result.exitStatus, 2) << command << " " << length << result.standardError;
      EXPECT_NE(result.standardError.find("(record length " + std::to_string(length)),
                std::string::npos) << result.standardError;
    }
    // The open succeeds in spite of the damaged length. The getrec is then refused with the tool's
    // own code 6, and the close still works.
    ProgramResult exec = Txdb({"exec", Name("DB")}, "open\ngetrec 1\nclose\n");
    EXPECT_EQ(exec.exitStatus, 2) << exec.standardError;
    EXPECT_EQ(exec.standardOutput, "ok\nerr 6 the data header's " + damaged + "\nok\n");
    EXPECT_NE(exec.standardError.find(damaged), std::string::npos) << exec.standardError;
    EXPECT_NE(CheckOutput(1).find("data file: record length " + std::to_string(length) +
                                  " below 21"),
              std::string::npos);
  }
}

// Header figures far beyond the files: info prints them as they are, and check's time and
// memory follow the files, not the figures.
TEST_F(TxdbTest, ExtremeHighestNumbersAreShownAndCheckedWithinTheFiles) {
  GoodDatabase(3);
  // Records in use are the highest number less the free ones: -2147483648 - 1 = -2147483649. That
  // does not fit 32 bits, so the expected text also shows that info subtracts in a wider type.
  PatchFile(Name("DB.DAT"), 8, LE32(INT32_MIN));
  PatchFile(Name("DB.DAT"), 4, LE32(1));
  ProgramResult info = Txdb({"info", Name("DB")});
  EXPECT_EQ(info.exitStatus, 0) << info.standardError;
  EXPECT_NE(info.standardOutput.find("in use -2147483649"), std::string::npos) << info.standardOutput;
  // The data header gets its true figures back, 3 records and none free, before the index header
  // is damaged.
  PatchFile(Name("DB.DAT"), 8, LE32(3));
  PatchFile(Name("DB.DAT"), 4, LE32(0));
  // The index file is a header and one page, hence "the 1 numbers the file holds" in the expected
  // message.
  PatchFile(Name("DB.IX"), 8, LE32(INT32_MAX));
  std::string out = CheckOutput(1);
  EXPECT_NE(out.find("index 1: HighestNumber 2147483647 beyond the 1 numbers the file holds"),
            std::string::npos) << out;
  PatchFile(Name("DB.IX"), 8, LE32(1));
  // 1 << 30 is 1073741824, while the data file has room for a header and 3 records of 24 bytes.
  PatchFile(Name("DB.DAT"), 8, LE32(1 << 30));
  out = CheckOutput(1);
  EXPECT_NE(out.find("data file: HighestNumber 1073741824 beyond the 3 numbers the file holds"),
            std::string::npos) << out;
}

// Eight pages of 62 items, every child pointer of each page naming the next page: a walk in key
// order would return 63^7 x 62 entries. The walks stop once they pass what the pages can hold.
TEST_F(TxdbTest, KeyWalksThroughSharedPagesEnd) {
  // Only the data file of this database is kept, so that the number 1 in the items below is a
  // record that exists. The index file is replaced as a whole.
  GoodDatabase(3);
  const long pageSize = PageOffset(1);
  // Nine places of 812 bytes: the header and pages 1 to 8, zeroed so that fields not set below
  // read as 0.
  std::vector<uint8_t> ix(static_cast<size_t>(pageSize * 9), 0);
  auto put = [&](long at, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), ix.begin() + at);
  };
  put(0, LE32(-1));
  put(8, LE32(8));
  put(12, LE32(static_cast<int32_t>(pageSize)));
  put(16, LE32(1));
  // KeyCount is far from what the walk would return, so it must not be what the expected stop
  // depends on.
  put(22, LE32(5));
  for (int32_t page = 1; page <= 8; ++page) {
    // Page 8 gets child 0, which makes it the only leaf. Each other page names the next one 63
    // times, in LeftChild and in its 62 items.
    int32_t child = page < 8 ? page + 1 : 0;
    long at = PageOffset(page);
    put(at, {62, 0});
    put(at + 2, LE32(child));
    for (int j = 0; j < 62; ++j) {
      long item = at + 6 + j * 13;
      put(item, LE32(1));
      put(item + 4, LE32(child));
      // A length byte and four characters that ascend within the page: item 0 is "KAa!", item 27
      // "KBb!", item 61 "KCj!". Every page carries the same 62 keys.
      put(item + 8, {4, 'K', static_cast<uint8_t>('A' + j / 26), static_cast<uint8_t>('a' + j % 26), '!'});
    }
  }
  ASSERT_TRUE(tx::testing::WriteBinaryFile(Name("DB.IX"), ix));
  ProgramResult keys = Txdb({"keys", Name("DB"), "1"});
  EXPECT_EQ(keys.exitStatus, 1) << keys.standardError;
  EXPECT_NE(keys.standardError.find("a page is shared by two parents"), std::string::npos)
      << keys.standardError;
  // The keys command gives up with a message, while check names the page where two paths meet.
  EXPECT_NE(CheckOutput(1).find("index 1 page 8: reached twice"), std::string::npos);
}

// exec refuses a line that would make the engine write outside the database's records (or
// free a record twice) with a code of the tool's own, before the engine is called, and changes
// nothing; every refused line makes the exit status 2. Five records, record 3 free.
TEST_F(TxdbTest, ExecGuardsRecordNumbers) {
  const std::string record(48, '7');
  std::string build = "create 24 4u\nlock\n";
  // Record i gets the one-byte key 4i in hex, so record 3 has key 43, the one deleted below along
  // with its record.
  for (int i = 1; i <= 5; ++i) build += "addrec " + record + "\naddkey 1 " + std::to_string(i) + " 4" + std::to_string(i) + "\n";
  build += "delkey 1 3 43\ndelrec 3\nunlock\nclose\n";
  ProgramResult built = Txdb({"exec", Name("DB")}, build);
  ASSERT_EQ(built.exitStatus, 0) << built.standardOutput << built.standardError;
  struct Case {
    std::string line;  // a trailing blank: a whole record follows
    std::string answer;
    // Most cases take the write lock first, so that an unlocked error cannot hide the refusal
    // under test. The two marked false are reads, which need no lock.
    bool locked = true;
  };
  // Record access is bounded by 1 and the highest number, 5, and the cases sit just outside both
  // ends. Record 3 lies inside the range but is free, so delrec has a separate code for it. For
  // keys the refusal tested is a number below 1.
  const Case cases[] = {
      {"getrec 0", "err 11 record 0 outside 1..5", false},
      {"getrec 6", "err 11 record 6 outside 1..5", false},
      {"getrec -1", "err 11 record -1 outside 1..5"},
      {"putrec 6 ", "err 11 record 6 outside 1..5"},
      {"putrec 999 ", "err 11 record 999 outside 1..5"},
      {"putrec 0 ", "err 11 record 0 outside 1..5"},
      {"delrec 6", "err 11 record 6 outside 1..5"},
      {"delrec -1", "err 11 record -1 outside 1..5"},
      {"delrec 3", "err 13 record 3 already free"},
      {"addkey 1 -1 41414141", "err 12 record -1 below 1"},
      {"addkey 1 0 41", "err 12 record 0 below 1"},
      {"delkey 1 0 41", "err 12 record 0 below 1"},
      {"getrec x", "err 3 record number x"},
      {"addkey one 1 41", "err 3 index one"},
      {"putrec 1 " + std::string(47, '0'), "err 4 a record of the record length in hex"},
      {"findkey 1 zz", "err 4 key zz"},
      {"nextkey", "err 2 wrong number of arguments for nextkey"},
      {"frobnicate 1", "err 1 unknown operation frobnicate"},
  };
  // Taken after the building run has ended. Each case must leave both files equal to these bytes,
  // so all cases can share one database.
  const std::vector<uint8_t> data = FileBytes(Name("DB.DAT")), index = FileBytes(Name("DB.IX"));
  for (const Case& c : cases) {
    // The 47-digit putrec ends in a digit and not a blank, so no record is appended and it stays
    // one digit short.
    std::string line = c.line.back() == ' ' ? c.line + record : c.line;
    std::string script = std::string("open\n") + (c.locked ? "lock\n" : "") + line + "\n";
    // The script ends without unlock or close. The comparisons below therefore also require that
    // the end of input leaves the files, in-use byte included, as they were.
    ProgramResult result = Txdb({"exec", Name("DB")}, script);
    std::vector<std::string> answers = tx::testing::LinesOf(result.standardOutput);
    EXPECT_EQ(answers.back(), c.answer) << line;
    EXPECT_EQ(result.exitStatus, 2) << line;
    EXPECT_EQ(FileBytes(Name("DB.DAT")), data) << line;
    EXPECT_EQ(FileBytes(Name("DB.IX")), index) << line;
  }
  // The same numbers within the records pass; a blank line gets no answer.
  ProgramResult good = Txdb({"exec", Name("DB")}, "open\ngetrec 5\n\n   \nlock\nputrec 5 " +
                                                      record + "\ndelrec 5\nunlock\n");
  // Eight lines, two of them blank, give six answers. Record 5 is the upper bound itself, so an
  // off-by-one in the range check would show here.
  EXPECT_EQ(tx::testing::LinesOf(good.standardOutput),
            (std::vector<std::string>{"ok", "ok " + record, "ok", "ok", "ok", "ok"}));
  EXPECT_EQ(good.exitStatus, 0) << good.standardError;
  // More than 10 keys reach the engine; a failed open alone makes the status 2.
  ProgramResult keys = Txdb({"exec", Name("NEW")}, "create 24 1u 1u 1u 1u 1u 1u 1u 1u 1u 1u 1u\n");
  // Eleven indexes get an engine number and not one of the tool's small codes: the tool passes the
  // count on unchecked.
  EXPECT_EQ(keys.standardOutput, "err 10050\n");
  EXPECT_EQ(keys.exitStatus, 2);
  ProgramResult open = Txdb({"exec", Name("NONE")}, "open\n");
  EXPECT_EQ(open.standardOutput, "err 9903\n");
  EXPECT_EQ(open.exitStatus, 2);
  // --help lists every code of the tool's own, and says what a blank line is.
  const std::string help = Txdb({"--help"}).standardOutput;
  // Going through the tool's own table means that a refusal code added there without its line in
  // the help text fails here.
  for (const txdb::ExecRefusalText& refusal : txdb::kExecRefusals) {
    const std::string entry =
        std::to_string(static_cast<int>(refusal.code)) + "  " + std::string(refusal.meaning);
    EXPECT_NE(help.find(entry), std::string::npos) << entry;
  }
  EXPECT_NE(help.find("a blank line is ignored"), std::string::npos) << help;
}

// Every engine error reaches the sysop as its number and a short text from one table.
TEST_F(TxdbTest, EngineErrorsAreNamed) {
  std::span<const ErrorText> texts = ErrorTexts();
  // Comparing neighbours with a strict less-than proves both properties at once: a repeated number
  // fails just as a misplaced one does.
  for (size_t i = 1; i < texts.size(); ++i) {
    EXPECT_LT(texts[i - 1].code, texts[i].code) << "ascending, each number once";
  }
  const int16_t engineErrors[] = {
      kErrPathNotFound, kErrTooManyOpenFiles, kErrFileNotFound, kErrInvalidHandle,
      kErrAccessModeRefused, kErrReadPastEnd, kErrShortWrite, kErrDriveNotReady, kErrSystem,
      kErrSharedFlush, kErrPageBufferMemory, kErrDamagedPage, kErrAddRecordRolledBack,
      kErrDeleteRecordRolledBack, kErrAddKeyRolledBack, kErrDeleteKeyRolledBack,
      kErrOpenIndexOrInUse, kErrAlreadyOpen, kErrRecordLengthTooSmall, kErrOpenDescriptorMemory,
      kErrCreateDescriptorMemory, kErrIndexCountRange, kErrKeyLengthRange, kErrStoredIndexCount,
      kErrNotOpen, kErrCreateMemory, kErrOpenMemory, kErrStoredPageSize, kErrPutRecordZero,
      kErrDeleteRecordZero, kErrCloseFailed, kErrKeyTooLong, kErrNextKeyIndex, kErrFindKeyIndex,
      kErrAddKeyIndex, kErrDeleteKeyIndex, kErrKeyNotFound, kErrKeyNotPresent, kErrKeyPresent,
      kErrNoFurtherKey, kErrNoCursor, kErrRestoreFailed, kErrCreateClose, kErrWriteLockBusy,
      kErrReleaseWriteLock, kErrReleaseReadLock, kErrReleaseGate, kErrOpenDialog,
      kErrSharedStateMemory, kErrPrepareForSharing, kErrGetRecordConflict, kErrFindKeyConflict,
      kErrPutRecordConflict, kErrAddRecordConflict, kErrDeleteRecordConflict, kErrAddKeyConflict,
      kErrDeleteKeyConflict, kErrPutRecordUnlocked, kErrAddRecordUnlocked,
      kErrDeleteRecordUnlocked, kErrAddKeyUnlocked, kErrDeleteKeyUnlocked, kErrHeldLockMemory,
      kErrVarRecBuffer, kErrDamagedChain, 10310, 10315};
  // The fallback text contains "unknown", as 4711 shows below, so finding that word means a code
  // has no entry. It also means that no real error text may use the word.
  for (int16_t code : engineErrors) {
    EXPECT_EQ(DescribeError(code).find("unknown"), std::string::npos) << code;
  }
  EXPECT_EQ(DescribeError(9903), "9903 database not found");
  EXPECT_EQ(DescribeError(4711), "4711 unknown error");
  for (const char* command : {"info", "check", "records", "users", "files"}) {
    ProgramResult missing = Txdb({command, Name("NONE")});
    EXPECT_EQ(missing.exitStatus, 2) << command;
    // The whole message is compared: the database, the engine's number and text, then each of the
    // two files with its own reason. All five commands must word it alike.
    EXPECT_EQ(missing.standardError, "txdb: " + Name("NONE") + ": " + DescribeError(9903) + "; " +
                                         Name("NONE.DAT") + ": file not found; " +
                                         Name("NONE.IX") + ": file not found\n")
        << command;
  }
}

}  // namespace
}  // namespace tx::engine
