#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "engine/btree.h"
#include "engine/check.h"
#include "engine/journal.h"
#include "engine/little_endian.h"
#include "tests/engine/db_snapshot.h"
#include "tests/engine/file_bytes.h"
#include "tests/engine/multi_user_fixture.h"

namespace tx::engine {
namespace {

namespace fs = std::filesystem;
using testing::DbSnapshot;
using testing::TakeSnapshot;

std::string Key4(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

void Put32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  std::vector<uint8_t> le = LE32(value);
  std::copy(le.begin(), le.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
}

// A database whose one index (key length 4) is a full two-level tree: a root of 62 items over 63
// leaves of 62 items, every key g (0..3967) the even number 2g, record g + 1; five free pages
// (65..69) wait on the index's chain. Adding any odd key splits a leaf, then the root, and grows
// a new root: three pages from the free chain in one AddKey.
void WriteFullTwoLevelDatabase(const std::string& base) {
  constexpr int kLeaves = 63, kItems = 62, kRecordLength = 24;
  constexpr int kKeys = kLeaves * kItems + kItems;
  constexpr int kItemSize = 4 + 9, kPageSize = 6 + 62 * kItemSize;
  constexpr int kFirstFree = 65, kFreePages = 5;
  std::vector<uint8_t> data(static_cast<size_t>(kKeys + 1) * kRecordLength, 0);
  Put32(data, 0, -1);
  Put32(data, 8, kKeys);
  Put32(data, 12, kRecordLength);
  Put32(data, 16, 1);
  for (int g = 0; g < kKeys; ++g) Put32(data, static_cast<size_t>(g + 1) * kRecordLength, g);
  const int highest = kFirstFree + kFreePages - 1;
  std::vector<uint8_t> index(static_cast<size_t>(highest + 1) * kPageSize, 0);
  Put32(index, 0, kFirstFree);
  Put32(index, 4, kFreePages);
  Put32(index, 8, highest);
  Put32(index, 12, kPageSize);
  Put32(index, 16, 1);
  Put32(index, 22, kKeys);
  auto item = [&](int page, int j, int g, int child) {
    size_t at = static_cast<size_t>(page) * kPageSize + 6 + static_cast<size_t>(j) * kItemSize;
    Put32(index, at, g + 1);
    Put32(index, at + 4, child);
    index[at + 8] = 4;
    std::string key = Key4(static_cast<uint32_t>(2 * g));
    std::copy(key.begin(), key.end(), index.begin() + static_cast<ptrdiff_t>(at + 9));
  };
  index[kPageSize] = kItems;  // root, page 1
  Put32(index, kPageSize + 2, 2);
  for (int leaf = 0; leaf < kLeaves; ++leaf) {
    int page = 2 + leaf;
    index[static_cast<size_t>(page) * kPageSize] = kItems;
    for (int j = 0; j < kItems; ++j) item(page, j, leaf * 63 + j, 0);
    if (leaf < kItems) item(1, leaf, leaf * 63 + 62, page + 1);
  }
  for (int page = kFirstFree; page <= highest; ++page) {
    Put32(index, static_cast<size_t>(page) * kPageSize, page == highest ? -1 : page + 1);
  }
  std::ofstream(base + ".DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  std::ofstream(base + ".IX", std::ios::binary)
      .write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size()));
}

struct FaultCase {
  const char* name;
  std::function<void(MultiUserTest&, RecordFile&)> prepare;
  std::function<void(RecordFile&)> change;
  int16_t rolledBack;
};

class JournalTest : public MultiUserTest, public ::testing::WithParamInterface<uint8_t> {
 protected:
  void SetUp() override {
    MultiUserTest::SetUp();
    StartNetwork(GetParam(), GetParam() == NetNone ? 0 : 3);
  }

  void ExpectClean(RecordFile& f, const std::string& when) {
    std::vector<std::string> faults;
    ASSERT_TRUE(CheckDatabase(f, faults)) << when;
    EXPECT_TRUE(faults.empty()) << when << ": " << (faults.empty() ? "" : faults.front());
  }

  // Makes every `kind` call fail in turn during the change; each time the change must be rolled
  // back to exactly the state before it. Returns how many points were tried.
  int FailEveryPoint(RecordFile& f, const std::string& base, const FaultCase& c,
                     platform::FileCall kind) {
    int points = 0;
    {
      for (uint64_t n = 1;; ++n) {
        Lock(f);
        DbSnapshot before = TakeSnapshot(Name(base));
        uint64_t callsBefore = platform::FileCallCount(kind);
        platform::FailNthCall(kind, n, EIO);
        c.change(f);
        platform::ClearFaults();
        bool reached = platform::FileCallCount(kind) - callsBefore >= n;
        std::string where = std::string(c.name) + (kind == platform::FileCall::Write ? " write " : " commit ") + std::to_string(n);
        if (!reached) {
          EXPECT_TRUE(EngineStatus.Ok) << where << ": " << EngineStatus.ErrorCode;
          Unlock(f);
          break;
        }
        ++points;
        EXPECT_EQ(EngineStatus.ErrorCode, c.rolledBack) << where;
        DbSnapshot after = TakeSnapshot(Name(base));
        EXPECT_TRUE(after == before) << where << "\n" << testing::DescribeDifference(before, after);
        ExpectClean(f, where);
        EXPECT_EQ(FileBytes(Name(base + ".DIA")).size(), 1u) << where << ": journal cut";
        Unlock(f);
        if (::testing::Test::HasFailure()) return points;
      }
    }
    return points;
  }
};

std::vector<uint8_t> Bytes(size_t length, uint8_t fill) { return std::vector<uint8_t>(length, fill); }

TEST_P(JournalTest, EveryFailedWriteOrCommitRollsTheChangeBack) {
  const FaultCase cases[] = {
      {"AddRecord appended", nullptr,
       [](RecordFile& f) {
         int32_t n = 0;
         AddRecord(f, n, Bytes(40, 0xA1));
       },
       10001},
      {"AddRecord reusing", [](MultiUserTest&, RecordFile& f) { DeleteRecord(f, 2); },
       [](RecordFile& f) {
         int32_t n = 0;
         AddRecord(f, n, Bytes(40, 0xA2));
       },
       10001},
      {"DeleteRecord", nullptr, [](RecordFile& f) { DeleteRecord(f, 3); }, 10002},
      {"AddKey splitting the root", [](MultiUserTest&, RecordFile& f) {
         for (uint32_t k = 0; k < 62; ++k) AddKey(f, 1, 1, Key4(2 * k));
       },
       [](RecordFile& f) { AddKey(f, 1, 1, Key4(61)); }, 10003},
      {"DeleteKey merging and shrinking the root", [](MultiUserTest&, RecordFile& f) {
         for (uint32_t k = 0; k < 63; ++k) AddKey(f, 2, 1 + k % 4, Key4(k));
       },
       [](RecordFile& f) { DeleteKey(f, 2, 3, Key4(10)); }, 10004},
  };
  int points = 0;
  for (const FaultCase& c : cases) {
    for (platform::FileCall kind : {platform::FileCall::Write, platform::FileCall::Commit}) {
      std::string base = "DB" + std::to_string(&c - cases) + "_" + std::to_string(int(kind));
      RecordFile* f = CreateShared(base, 40, {{4, 0}, {4, 1}});
      CloseRecordFile(f);
      f = OpenShared(base, true);
      Lock(*f);
      int32_t n = 0;
      for (uint8_t i = 1; i <= 4; ++i) AddRecord(*f, n, Bytes(40, i));
      if (c.prepare) c.prepare(*this, *f);
      ASSERT_TRUE(EngineStatus.Ok) << c.name << " " << EngineStatus.ErrorCode;
      Unlock(*f);
      points += FailEveryPoint(*f, base, c, kind);
      CloseRecordFile(f);
    }
  }
  EXPECT_GT(points, 20);
}

TEST_P(JournalTest, ASplitOnEveryLevelGivesEveryFreePageBack) {
  for (platform::FileCall kind : {platform::FileCall::Write, platform::FileCall::Commit}) {
    std::string base = "FULL" + std::to_string(int(kind));
    WriteFullTwoLevelDatabase(Name(base));
    RecordFile* f = OpenShared(base, true);
    ASSERT_NE(f, nullptr);
    ExpectClean(*f, "as built");
    const FaultCase split{"AddKey taking three free pages", nullptr,
                          [](RecordFile& file) { AddKey(file, 1, 7, Key4(2 * 2000 + 1)); },
                          10003};
    int points = FailEveryPoint(*f, base, split, kind);
    EXPECT_GE(points, kind == platform::FileCall::Write ? 8 : 0);
    const IndexDescriptor& d = f->Descriptors[1];
    EXPECT_EQ(d.FreeCount, 2) << "the split took three free pages";
    EXPECT_EQ(d.Root, 67);
    EXPECT_EQ(d.HighestNumber, 69);
    ExpectClean(*f, "after the split");
    CloseRecordFile(f);
  }
}

INSTANTIATE_TEST_SUITE_P(NetworkTypes, JournalTest,
                         ::testing::Values(NetNone, NetShareCallerStation),
                         [](const auto& info) { return info.param == NetNone ? "NoNetwork" : "FileSharing"; });

}  // namespace
}  // namespace tx::engine
