#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/error_numbers.h"
#include "tests/engine/engine_fixture.h"

namespace tx::engine {
namespace {

class BTreeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    f = Create("DB", 30, {{5, 0}, {5, 1}, {20, 0}, {30, 0}});
  }

  // Key number i as five digits: keys sort as their numbers.
  static std::string K(int i) {
    char text[8];
    std::snprintf(text, sizeof text, "%05d", i);
    return text;
  }

  void Add(int index, int32_t n, const std::string& key) {
    AddKey(*f, index, n, key);
    ASSERT_TRUE(EngineStatus.Ok) << key << " " << EngineStatus.ErrorCode;
  }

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
  for (int i = 1; i <= 63; ++i) Add(1, i, K(i * 10));
  for (int i = 1; i <= 31; ++i) Add(1, 1000 + i, K(i * 10 + 5));  // left leaf becomes full
  ASSERT_EQ(Count(1, 1), 62);
  Add(1, 2000, K(1));
  EXPECT_EQ(Root(1), 3) << "no split";
  EXPECT_EQ(Count(1, 1), 47);
  EXPECT_EQ(Count(1, 2), 47);
  EXPECT_EQ(Count(1, 3), 1);
  // The left leaf keeps the 47 smallest; the 48th became the separator.
  std::string separator(Page(1, 3).Items[1].KeyText());
  EXPECT_GT(separator, std::string(Page(1, 1).Items[47].KeyText()));
  EXPECT_LT(separator, std::string(Page(1, 2).Items[1].KeyText()));
  EXPECT_EQ(Page(1, 2).Items[16].KeyText(), K(320)) << "the old separator moved down";
}

TEST_F(BTreeTest, DeletingBelow31MergesAndTheRootShrinks) {
  for (int i = 1; i <= 63; ++i) Add(1, i, K(i));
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
  EXPECT_EQ(f->Descriptors[1].HighestNumber, 1);
}

TEST_F(BTreeTest, DuplicatesAreOrderedByRecordNumber) {
  Add(1, 5, "KEY");
  AddKey(*f, 1, 6, "KEY");
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyPresent);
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

TEST_F(BTreeTest, KeyOrderAndKeyLengths) {
  Add(4, 1, "ABCD");
  Add(4, 2, "ABC");
  Add(4, 3, "Z");
  Add(4, 4, "a");
  Add(4, 5, std::string(35, 'x'));
  AddKey(*f, 3, 6, std::string(35, 'x'));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyTooLong);
  int32_t n = 0;
  std::string key;
  RewindCursor(*f, 4);
  std::string order;
  for (NextKey(*f, 4, n, key); EngineStatus.Ok; NextKey(*f, 4, n, key)) {
    order += std::to_string(n);
  }
  EXPECT_EQ(order, "21345");
  FindKey(*f, 4, n, std::string(30, 'x'));
  EXPECT_EQ(n, 5) << "stored cut to 30 characters";
}

}  // namespace
}  // namespace tx::engine
