// Figures another program left damaged: header counts at the ends of the 32-bit range, which
// the changes that move them neither overflow nor take past the last number, and a page with
// children but no items, which the changes refuse instead of reaching before its first item.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/file_bytes.h"

namespace tx::engine {
namespace {

constexpr long kDataFreeCount = 4;
constexpr long kDataHighest = 8;
constexpr long kIndexHighest = 8;
constexpr long kIndexKeyCount = 22;

class DamagedHeadersTest : public EngineTest {
 protected:
  // A closed database of 24-byte records, one index of 4-byte keys: records 1 and 2, keys
  // "AAAA" -> 1 and "BBBB" -> 2, record 2 on the free chain when `freeOne`.
  void Build(bool freeOne) {
    RecordFile* f = Create("DB", 24, {{4, 0}});
    for (int i = 0; i < 2; ++i) {
      int32_t n = 0;
      AddRecord(*f, n, Record(*f, 1));
    }
    AddKey(*f, 1, 1, "AAAA");
    AddKey(*f, 1, 2, "BBBB");
    if (freeOne) DeleteRecord(*f, 2);
    Close(f);
  }
};

TEST_F(DamagedHeadersTest, NoNumberIsHandedOutPastTheLast) {
  Build(false);
  PatchFile(Name("DB.DAT"), kDataHighest, LE32(INT32_MAX));
  RecordFile* f = Open("DB");
  ASSERT_NE(f, nullptr);
  int32_t n = 0;
  AddRecord(*f, n, Record(*f, 2));
  EXPECT_EQ(EngineStatus.ErrorCode, 10075);
  EXPECT_EQ(f->Descriptors[0].HighestNumber, INT32_MAX);
  Close(f);

  // An index whose pages ran out: the split that needs a new page fails the same way.
  PatchFile(Name("DB.DAT"), kDataHighest, LE32(2));
  PatchFile(Name("DB.IX"), kIndexHighest, LE32(INT32_MAX));
  f = Open("DB");
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 60; ++i) {  // the root fills up to 62 items
    char key[8];
    std::snprintf(key, sizeof key, "C%03d", i);
    AddKey(*f, 1, 1, key);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  }
  AddKey(*f, 1, 1, "DDDD");
  EXPECT_EQ(EngineStatus.ErrorCode, 10075);
  EXPECT_EQ(f->Descriptors[1].HighestNumber, INT32_MAX);
  EXPECT_EQ(f->Descriptors[1].KeyCount, 62);
  Close(f);
}

TEST_F(DamagedHeadersTest, CountsAtTheEndsOfTheRangeWrapAsTheirFields) {
  Build(true);
  PatchFile(Name("DB.DAT"), kDataFreeCount, LE32(INT32_MIN));
  PatchFile(Name("DB.IX"), kIndexKeyCount, LE32(INT32_MIN));
  RecordFile* f = Open("DB");
  ASSERT_NE(f, nullptr);
  int32_t n = 0;
  AddRecord(*f, n, Record(*f, 3));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(f->Descriptors[0].FreeCount, INT32_MAX);
  DeleteKey(*f, 1, 1, "AAAA");
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  EXPECT_EQ(f->Descriptors[1].KeyCount, INT32_MAX);
  AddKey(*f, 1, 1, "AAAA");
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  EXPECT_EQ(f->Descriptors[1].KeyCount, INT32_MIN);
  DeleteRecord(*f, 2);
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  EXPECT_EQ(f->Descriptors[0].FreeCount, INT32_MIN);
  Close(f);
}

// Keys 0001..0063 split the root into two leaves of 31; then the root's Count is cut to 0 on
// disk. Deleting from the left leaf would rebalance it with a neighbour left of position 0.
TEST_F(DamagedHeadersTest, APageWithChildrenButNoItemsIsRefusedWith10190) {
  RecordFile* f = Create("DB", 24, {{4, 0}});
  for (int i = 1; i <= 63; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%04d", i);
    AddKey(*f, 1, i, key);
  }
  int32_t root = f->Descriptors[1].Root;
  Close(f);
  PatchFile(Name("DB.IX"), root * (6 + 62 * 13), {0, 0});
  f = Open("DB");
  ASSERT_NE(f, nullptr);
  DeleteKey(*f, 1, 1, "0001");
  EXPECT_EQ(EngineStatus.ErrorCode, 10190);
  AddKey(*f, 1, 64, "0000");
  EXPECT_EQ(EngineStatus.ErrorCode, 10190);
  EXPECT_EQ(f->Descriptors[1].KeyCount, 63);
  Close(f);
}

}  // namespace
}  // namespace tx::engine
