/*
 * Tests the index trees of a record file: searching, cursor movement, page splits, shifts, merges
 * and the reuse of freed pages. The fixture makes a fresh file with four indexes; the tests change
 * it through AddKey and DeleteKey, then look at the descriptors and at single pages. EngineStatus
 * holds the outcome of the last engine call, so it is checked before the next one. One test closes
 * its files and compares the raw bytes of the .IX file instead. The expected figures rest on pages
 * of at most 62 items, with 31 as the least a leaf keeps beside a neighbour.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/error_numbers.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/file_bytes.h"

namespace tx::engine {
namespace {

class BTreeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Each pair is a key length and whether duplicates are allowed: indexes 1 and 2 differ only in
    // that, while 3 and 4 serve the length tests.
    f = Create("DB", 30, {{5, 0}, {5, 1}, {20, 0}, {30, 0}});
  }

  // Key number i as five digits: keys sort as their numbers.
  static std::string K(int i) {
    // Zero padding makes text order equal number order: 00009 sorts before 00010, where plain 9
    // would sort after 10.
    char text[8];
    std::snprintf(text, sizeof text, "%05d", i);
    return text;
  }

  // ASSERT_TRUE leaves only this helper: a failed add marks the test as failed, but the test
  // itself runs on.
  void Add(int index, int32_t n, const std::string& key) {
    AddKey(*f, index, n, key);
    ASSERT_TRUE(EngineStatus.Ok) << key << " " << EngineStatus.ErrorCode;
  }

  // Items are counted from 1 in the page returned, so Items[Count] is the last one.
  const IndexPage& Page(int index, int32_t page) {
    PageSlot slot;
    EXPECT_TRUE(FetchPage(*f, page, index, slot));
    return PageIn(slot);
  }

  int Count(int index, int32_t page) { return Page(index, page).Count; }
  int32_t Root(int index) const { return f->Descriptors[index].Root; }

  RecordFile* f = nullptr;
};

TEST_F(BTreeTest, AnEmptyIndex) {
  int32_t n = 0;
  std::string key;
  FindKey(*f, 1, n, "A");
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyNotFound);
  EXPECT_EQ(EngineErrorClass(), 1);
  // Index 2 has not been searched yet, so there is no cursor to move; that is a different error
  // from reaching the end.
  NextKey(*f, 2, n, key);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrNoCursor);
  DeleteKey(*f, 1, 1, "A");
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyNotPresent);
  Add(1, 7, "A");
  EXPECT_EQ(Root(1), 1);
  EXPECT_EQ(f->Descriptors[1].KeyCount, 1);
  EXPECT_EQ(Count(1, 1), 1);
}

TEST_F(BTreeTest, IndexNumbersOutOfRange) {
  int32_t n = 0;
  std::string key;
  // The valid numbers are 1 to 4. 0 is the slot of the data file's own descriptor and 5 is one
  // past the last index; each operation reports its own code.
  for (int index : {0, 5}) {
    AddKey(*f, index, 1, "A");
    EXPECT_EQ(EngineStatus.ErrorCode, kErrAddKeyIndex);
    DeleteKey(*f, index, 1, "A");
    EXPECT_EQ(EngineStatus.ErrorCode, kErrDeleteKeyIndex);
    FindKey(*f, index, n, "A");
    EXPECT_EQ(EngineStatus.ErrorCode, kErrFindKeyIndex);
    NextKey(*f, index, n, key);
    EXPECT_EQ(EngineStatus.ErrorCode, kErrNextKeyIndex);
  }
}

// The 63 keys divide as 31 + 1 + 31: 1..31 stay on page 1, 32 moves up, and 33..63 go to the new
// page 2. The new root takes page 3, so the root's number changes.
TEST_F(BTreeTest, The63rdKeySplitsTheRoot) {
  for (int i = 1; i <= 62; ++i) Add(1, i, K(i));
  EXPECT_EQ(Root(1), 1);
  EXPECT_EQ(Count(1, 1), 62);
  Add(1, 63, K(63));
  ASSERT_EQ(Root(1), 3);
  const IndexPage& root = Page(1, 3);
  ASSERT_EQ(root.Count, 1);
  EXPECT_EQ(root.LeftChild, 1);
  EXPECT_EQ(root.Items[1].KeyText(), K(32));
  EXPECT_EQ(root.Items[1].Child, 2);
  EXPECT_EQ(Count(1, 1), 31);
  EXPECT_EQ(Page(1, 1).Items[31].KeyText(), K(31));
  EXPECT_EQ(Count(1, 2), 31);
  EXPECT_EQ(Page(1, 2).Items[1].KeyText(), K(33));
  EXPECT_EQ(Page(1, 2).LeftChild, 0);
}

// A full leaf whose right neighbour has room shares with it instead of splitting: the two end
// up with 94 items split evenly around the new separator.
TEST_F(BTreeTest, AFullPageShiftsIntoItsNeighbour) {
  // Tens from 10 to 630 leave 10..310 on page 1, 320 in the root and 330..630 on page 2. The fives
  // from 15 to 315 all sort below 320 and fill page 1 to 62.
  for (int i = 1; i <= 63; ++i) Add(1, i, K(i * 10));
  for (int i = 1; i <= 31; ++i) Add(1, 1000 + i, K(i * 10 + 5));  // left leaf becomes full
  ASSERT_EQ(Count(1, 1), 62);
  // Both leaves, the separator and the new key make 62 + 31 + 1 + 1 = 95 keys: 47 left, the 48th
  // (240) in the root, 47 right.
  Add(1, 2000, K(1));
  EXPECT_EQ(Root(1), 3) << "no split";
  EXPECT_EQ(Count(1, 1), 47);
  EXPECT_EQ(Count(1, 2), 47);
  EXPECT_EQ(Count(1, 3), 1);
  // The left leaf keeps the 47 smallest; the 48th became the separator.
  std::string separator(Page(1, 3).Items[1].KeyText());
  EXPECT_GT(separator, std::string(Page(1, 1).Items[47].KeyText()));
  EXPECT_LT(separator, std::string(Page(1, 2).Items[1].KeyText()));
  // 320 has 63 smaller keys, so it is the 64th of 95 and item 64 - 48 = 16 of the right leaf.
  EXPECT_EQ(Page(1, 2).Items[16].KeyText(), K(320)) << "the old separator moved down";
}

// Both ends are included when the step reaches `to`: Range(10, 30, 10) gives 10, 20, 30.
std::vector<int> Range(int from, int to, int step) {
  std::vector<int> values;
  for (int v = from; v <= to; v += step) values.push_back(v);
  return values;
}

// Joins without sorting. For added keys the order is the order of insertion, which decides when a
// page overflows; for expected pages the parts must already ascend.
std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const std::vector<int>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One page as the file holds it: its LeftChild, and per item the key (K(i), record i) and Child.
struct PageShape {
  int32_t page;
  int32_t leftChild;
  std::vector<int> keys;
  std::vector<int32_t> children;  // empty: a leaf, every Child 0
};

// Two leaves below a one-item root, reshaped by one more change; the pages are compared in the
// file with what the redistribution rules give by hand (key length 5: pages of 874 bytes).
TEST_F(BTreeTest, ShiftsBorrowsAndMergesLeaveTheExactPagesOnDisk) {
  // All of `added` goes in before `deleted` is taken out. `freeChain` lists the free pages in link
  // order, starting from the one the header names.
  struct Case {
    const char* what;
    std::vector<int> added;
    std::vector<int> deleted;
    int32_t root;
    std::vector<PageShape> pages;
    std::vector<int32_t> freeChain;
  };
  const std::vector<int> twoLeaves = Range(10, 630, 10);  // 1..31 | 32 | 33..63
  // The borrowing cases even out 30 and 36 items to 33 each: three items change leaves, one of
  // them by way of the root. In the last case 30 + 1 + 31 = 62 fits on one page, so page 2 and the
  // old root, page 3, become free.
  const Case cases[] = {
      {"a full right leaf shifts into its left neighbour (k = 48, s = 16)",
       Join({twoLeaves, Range(335, 635, 10), {640}}), {}, 3,
       {{3, 1, {405}, {2}},
        {1, 0, Join({Range(10, 310, 10), {320}, Range(330, 400, 5)}), {}},
        {2, 0, Range(410, 640, 5), {}}},
       {}},
      {"a full left leaf shifts into its right neighbour (k = 48)",
       Join({twoLeaves, Range(15, 315, 10), {5}}), {}, 3,
       {{3, 1, {240}, {2}},
        {1, 0, Range(5, 235, 5), {}},
        {2, 0, Join({Range(245, 315, 5), {320}, Range(330, 630, 10)}), {}}},
       {}},
      {"a leaf of 30 borrows from its right neighbour of 36 (k = 3)",
       Join({twoLeaves, Range(335, 375, 10)}), {10}, 3,
       {{3, 1, {340}, {2}},
        {1, 0, Join({Range(20, 310, 10), {320, 330, 335}}), {}},
        {2, 0, Join({Range(345, 375, 5), Range(380, 630, 10)}), {}}},
       {}},
      {"a last leaf of 30 borrows from its left neighbour of 36 (m = 37, k = 3)",
       Join({twoLeaves, Range(15, 55, 10)}), {630}, 3,
       {{3, 1, {290}, {2}},
        {1, 0, Join({Range(10, 60, 5), Range(70, 280, 10)}), {}},
        {2, 0, Join({{300, 310, 320}, Range(330, 620, 10)}), {}}},
       {}},
      {"a last leaf of 30 merges into its left neighbour of 31; the root gives way",
       twoLeaves, {630}, 1,
       {{1, 0, Range(10, 620, 10), {}}},
       {3, 2}},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets files of its own, so page numbers start afresh and can be given exactly.
    std::string base = "SHAPE" + std::to_string(run++);
    RecordFile* g = Create(base, 30, {{5, 0}});
    for (int key : c.added) {
      AddKey(*g, 1, key, K(key));
      ASSERT_TRUE(EngineStatus.Ok) << key;
    }
    for (int key : c.deleted) {
      DeleteKey(*g, 1, key, K(key));
      ASSERT_TRUE(EngineStatus.Ok) << key;
    }
    // Closed before the bytes are read, so the comparison is with the finished file and not with
    // pages still in memory.
    Close(g);
    // A page is a 2-byte count, a 4-byte LeftChild and room for 62 items: 6 + 62 * 14 = 874. An
    // item is a 4-byte record number, a 4-byte child, a length byte and 5 key characters. Page p
    // starts at p * 874, so the header lies where page 0 would.
    const size_t row = 6 + 62 * 14, item = 14;
    std::vector<uint8_t> ix = FileBytes(Name(base + ".IX"));
    // Header fields by offset: 0 first free page, 4 number of free pages, 16 root, 22 number of
    // keys.
    EXPECT_EQ(ReadLE32(ix, 16), c.root);
    EXPECT_EQ(ReadLE32(ix, 22), static_cast<int32_t>(c.added.size() - c.deleted.size()));
    EXPECT_EQ(ReadLE32(ix, 4), static_cast<int32_t>(c.freeChain.size()));
    int32_t link = ReadLE32(ix, 0);
    for (int32_t free : c.freeChain) {
      EXPECT_EQ(link, free);
      // The first four bytes of a free page hold the number of the next one; -1 ends the chain.
      link = ReadLE32(ix, static_cast<size_t>(free) * row);
    }
    EXPECT_EQ(link, -1);
    for (const PageShape& p : c.pages) {
      size_t at = static_cast<size_t>(p.page) * row;
      int count = ix[at] | ix[at + 1] << 8;
      EXPECT_EQ(count, static_cast<int>(p.keys.size())) << "page " << p.page;
      // With a wrong count the item loop would compare unrelated bytes or index past the expected
      // lists.
      if (count != static_cast<int>(p.keys.size())) continue;
      EXPECT_EQ(ReadLE32(ix, at + 2), p.leftChild) << "page " << p.page;
      for (size_t j = 0; j < p.keys.size(); ++j) {
        // Items on disk are counted from 0, whereas Items[] in memory starts at 1; hence j + 1 in
        // the messages.
        size_t it = at + 6 + j * item;
        std::string key(ix.begin() + static_cast<long>(it) + 9,
                        ix.begin() + static_cast<long>(it) + 9 + ix[it + 8]);
        EXPECT_EQ(key, K(p.keys[j])) << "page " << p.page << " item " << j + 1;
        EXPECT_EQ(ReadLE32(ix, it), p.keys[j]) << "page " << p.page << " item " << j + 1;
        EXPECT_EQ(ReadLE32(ix, it + 4), p.children.empty() ? 0 : p.children[j])
            << "page " << p.page << " item " << j + 1;
      }
    }
  }
}

TEST_F(BTreeTest, DeletingBelow31MergesAndTheRootShrinks) {
  for (int i = 1; i <= 63; ++i) Add(1, i, K(i));
  // Key 5 was added with record 5, but record 1 is given: without duplicates the key alone
  // decides. The left leaf falls to 30, and 30 + 1 + 31 = 62 fits on one page.
  DeleteKey(*f, 1, 1, K(5));
  ASSERT_TRUE(EngineStatus.Ok);
  EXPECT_EQ(Root(1), 1) << "left leaf and right leaf merged; the empty root gave way";
  EXPECT_EQ(Count(1, 1), 62);
  EXPECT_EQ(f->Descriptors[1].FreeCount, 2);
  EXPECT_EQ(f->Descriptors[1].KeyCount, 62);
}

TEST_F(BTreeTest, DeletingTheLastKeyEmptiesTheIndexAndItsPageIsReused) {
  Add(1, 1, "A");
  DeleteKey(*f, 1, 99, "A");
  ASSERT_TRUE(EngineStatus.Ok) << "without duplicates the record number does not matter";
  EXPECT_EQ(Root(1), 0);
  EXPECT_EQ(f->Descriptors[1].FirstFree, 1);
  EXPECT_EQ(f->Descriptors[1].FreeCount, 1);
  EXPECT_EQ(f->Descriptors[1].KeyCount, 0);
  Add(1, 2, "B");
  EXPECT_EQ(Root(1), 1);
  EXPECT_EQ(f->Descriptors[1].FirstFree, -1);
  // Still 1: the second add took page 1 from the free chain instead of extending the file.
  EXPECT_EQ(f->Descriptors[1].HighestNumber, 1);
}

TEST_F(BTreeTest, DuplicatesAreOrderedByRecordNumber) {
  Add(1, 5, "KEY");
  AddKey(*f, 1, 6, "KEY");
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyPresent);
  // Added out of order on purpose: the search must give the lowest record, 4, and the cursor then
  // 7 and 9.
  for (int32_t n : {9, 4, 7}) Add(2, n, "KEY");
  AddKey(*f, 2, 7, "KEY");
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyPresent);
  Add(2, 1, "KEZ");
  int32_t n = 0;
  std::string key;
  FindKey(*f, 2, n, "KEY");
  ASSERT_TRUE(EngineStatus.Ok);
  EXPECT_EQ(n, 4);
  for (int32_t expected : {7, 9}) {
    NextKey(*f, 2, n, key);
    EXPECT_EQ(n, expected);
    EXPECT_EQ(key, "KEY");
  }
  NextKey(*f, 2, n, key);
  EXPECT_EQ(key, "KEZ");
  // With duplicates both key and record must match: KEY exists, but not with record 8.
  DeleteKey(*f, 2, 8, "KEY");
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyNotPresent);
  DeleteKey(*f, 2, 7, "KEY");
  EXPECT_TRUE(EngineStatus.Ok);
  FindKey(*f, 2, n, "KEX");
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyNotFound);
}

TEST_F(BTreeTest, TheCursorAfterMissesAndAtTheEnd) {
  for (const char* k : {"B", "D", "F"}) Add(1, k[0], k);
  int32_t n = 0;
  std::string key;
  // A miss still places the cursor, just before the next greater key, so NextKey continues with D.
  FindKey(*f, 1, n, "C");
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyNotFound);
  NextKey(*f, 1, n, key);
  EXPECT_EQ(key, "D");
  NextKey(*f, 1, n, key);
  EXPECT_EQ(key, "F");
  NextKey(*f, 1, n, key);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrNoFurtherKey);
  NextKey(*f, 1, n, key);
  EXPECT_EQ(key, "B") << "after the end the cursor starts over";
  AddKey(*f, 1, 1, "E");
  NextKey(*f, 1, n, key);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrNoCursor) << "a change invalidates the cursor";
}

// Keys compare character by character: a prefix comes before its extension, and capitals before
// small letters.
TEST_F(BTreeTest, KeyOrderAndKeyLengths) {
  Add(4, 1, "ABCD");
  Add(4, 2, "ABC");
  Add(4, 3, "Z");
  Add(4, 4, "a");
  Add(4, 5, std::string(35, 'x'));
  // The same 35 characters are refused by the index of length 20, while index 4, of length 30, has
  // just accepted them.
  AddKey(*f, 3, 6, std::string(35, 'x'));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyTooLong);
  int32_t n = 0;
  std::string key;
  // The adds have left no valid cursor, so NextKey would fail at once without this.
  RewindCursor(*f, 4);
  std::string order;
  for (NextKey(*f, 4, n, key); EngineStatus.Ok; NextKey(*f, 4, n, key)) {
    order += std::to_string(n);
  }
  // ABC, ABCD, Z, a, then the x's: records 2, 1, 3, 4, 5.
  EXPECT_EQ(order, "21345");
  FindKey(*f, 4, n, std::string(30, 'x'));
  EXPECT_EQ(n, 5) << "stored cut to 30 characters";
}

}  // namespace
}  // namespace tx::engine
