#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>

#include "engine/check.h"
#include "engine/error_numbers.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/file_bytes.h"

namespace tx::engine {
namespace {

using platform::FileCall;

class PageBufferTest : public EngineTest {
 protected:
  // A buffer of exactly `slots` slots.
  void Resize(int32_t slots) {
    ReleasePageBuffer();
    // InitPageBuffer takes the amount of memory to leave free, so this leaves exactly the room for
    // `slots` slots. FreeMemory is read after the release, when the old slots count as free again.
    ASSERT_EQ(InitPageBuffer(platform::FreeMemory() - slots * kPageSlotBytes), slots);
  }

  // 7919 and 100003 are primes, so up to 100003 consecutive i give different keys, in scattered
  // order: K(12) is K95028, K(13) is K2944. The longest, K100002, has 7 characters and fits the
  // 8-byte keys.
  static std::string K(int i) {
    char text[12];
    std::snprintf(text, sizeof text, "K%d", i * 7919 % 100003);
    return text;
  }

  // AddKeys makes key i refer to record i, so the tests that call ExpectClean first add as many
  // records as keys.
  void AddRecords(RecordFile* f, int count) {
    std::vector<uint8_t> record = Record(*f, 0);
    for (int i = 0; i < count; ++i) {
      int32_t n = 0;
      AddRecord(*f, n, record);
      ASSERT_TRUE(EngineStatus.Ok);
    }
  }

  void AddKeys(RecordFile* f, int index, int from, int to) {
    for (int i = from; i <= to; ++i) {
      AddKey(*f, index, i, K(i));
      ASSERT_TRUE(EngineStatus.Ok) << i << " " << EngineStatus.ErrorCode;
    }
  }

  void ExpectKeys(RecordFile* f, int index, int from, int to) {
    std::map<std::string, int32_t> expected;
    for (int i = from; i <= to; ++i) expected[K(i)] = i;
    RewindCursor(*f, index);
    for (const auto& [key, n] : expected) {
      int32_t got = 0;
      std::string text;
      NextKey(*f, index, got, text);
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
      ASSERT_EQ(text, key);
      ASSERT_EQ(got, n);
    }
  }

  void ExpectClean(RecordFile* f) {
    ASSERT_TRUE(FlushFile(*f, false));
    std::vector<std::string> faults;
    ASSERT_TRUE(CheckDatabase(*f, faults));
    // gtest evaluates the streamed message only when the expectation fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(faults.empty()) << faults.front();
  }
};

TEST_F(PageBufferTest, SevenSlotsAreTooFewAndNothingStaysAllocated) {
  ReleasePageBuffer();
  uint32_t free = platform::FreeMemory();
  EXPECT_EQ(InitPageBuffer(free - 7 * kPageSlotBytes), 0);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrPageBufferMemory);
  EXPECT_EQ(platform::FreeMemory(), free);
  EXPECT_EQ(PageCount(), 0);
  EXPECT_EQ(InitPageBuffer(free - 8 * kPageSlotBytes), 8);
  EXPECT_EQ(platform::FreeMemory(), free - 8 * kPageSlotBytes);
}

// Thousands of keys in two indexes of two databases, all through 8 slots.
TEST_F(PageBufferTest, EightSlotsCarryTwoIndexesOfTwoDatabases) {
  Resize(8);
  RecordFile* a = Create("A", 30, {{8, 0}, {20, 1}});
  RecordFile* b = Create("B", 30, {{8, 0}, {20, 1}});
  AddRecords(a, 4000);
  AddRecords(b, 4000);
  for (int round = 0; round < 4; ++round) {
    int from = round * 1000 + 1;
    for (RecordFile* f : {a, b}) {
      AddKeys(f, 1, from, from + 999);
      AddKeys(f, 2, from, from + 999);
    }
  }
  for (RecordFile* f : {a, b}) {
    for (int i = 1; i <= 2500; ++i) {
      // Odd i are deleted from index 2 and even i from index 1, 1250 each, which leaves 2750 in
      // either. K(2500) therefore remains in index 2 only, and K(2501) in both.
      DeleteKey(*f, 1 + i % 2, i, K(i));
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    }
  }
  EXPECT_GT(BufferStats().PageWrites, 1000u) << "the slots were reused many times";
  for (RecordFile* f : {a, b}) ExpectClean(f);
  Close(a);
  Close(b);
  a = Open("A");
  b = Open("B");
  for (RecordFile* f : {a, b}) {
    EXPECT_EQ(f->Descriptors[1].KeyCount, 4000 - 1250);
    EXPECT_EQ(f->Descriptors[2].KeyCount, 4000 - 1250);
  }
  int32_t n = 0;
  FindKey(*b, 1, n, K(2501));
  EXPECT_EQ(n, 2501);
  FindKey(*b, 2, n, K(2500));
  EXPECT_EQ(n, 2500);
  FindKey(*a, 1, n, K(2500));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrKeyNotFound);
}

TEST_F(PageBufferTest, AFetchedPageIsFoundAgainWithoutReading) {
  RecordFile* f = Create("DB", 30, {{8, 0}});
  AddKeys(f, 1, 1, 100);
  Close(f);
  f = Open("DB");
  PageSlot first, second;
  // Taken after Open, so that reads made by opening are not counted. The reopened database has no
  // page in a slot yet, so the first fetch must read.
  uint64_t reads = platform::FileCallCount(FileCall::Read);
  ASSERT_TRUE(FetchPage(*f, 1, 1, first));
  EXPECT_EQ(platform::FileCallCount(FileCall::Read), reads + 1);
  ASSERT_TRUE(FetchPage(*f, 1, 1, second));
  EXPECT_EQ(second, first);
  EXPECT_EQ(platform::FileCallCount(FileCall::Read), reads + 1);
  EXPECT_EQ(RingOrder().back(), first) << "the most recently used";
}

// Eviction writes a dirty page before its slot is reused, never a clean one; a closed
// database's slots are freed and are the next to be taken.
TEST_F(PageBufferTest, EvictionWritesOnlyDirtyPagesAndCloseFreesSlots) {
  Resize(8);
  RecordFile* f = Create("DB", 30, {{8, 0}});
  // A page holds at most 62 keys, so 62 * 16 keys need at least 16 pages, enough for the fetches
  // up to page 15.
  AddKeys(f, 1, 1, 62 * 16);
  ASSERT_TRUE(FlushFile(*f, false));
  RecordFile* g = Create("OTHER", 30, {{8, 0}});
  uint64_t writes = BufferStats().PageWrites;
  PageSlot slot;
  for (int32_t page = 1; page <= 8; ++page) ASSERT_TRUE(FetchPage(*f, page, 1, slot));
  EXPECT_EQ(BufferStats().PageWrites, writes) << "clean pages are not written";
  // `slot` is still that of page 8, the newest. The new page of `g` takes the slot of page 1, then
  // the seven fetches evict pages 2 to 8 in turn, so only the last of them has a dirty page to
  // write.
  MarkPageDirty(slot);
  PageSlot dirty = slot;
  AddKey(*g, 1, 1, "G");  // the new page evicts the least recently used, which is clean
  EXPECT_EQ(BufferStats().PageWrites, writes) << "the evicted page was clean";
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(FetchPage(*f, 9 + i, 1, slot));
  EXPECT_FALSE(SlotEntry(dirty).Dirty) << "written when its turn came";
  EXPECT_EQ(BufferStats().PageWrites, writes + 1);

  const RecordFile* closed = f;
  Close(f);
  std::vector<PageSlot> ring = RingOrder();
  int freeSlots = 0;
  for (PageSlot s : ring) {
    EXPECT_NE(SlotEntry(s).Owner, closed);
    if (SlotEntry(s).Owner == nullptr) ++freeSlots;
  }
  for (int i = 0; i < freeSlots; ++i) {
    EXPECT_EQ(SlotEntry(ring[i]).Owner, nullptr) << "free slots first in line";
  }
  EXPECT_GT(freeSlots, 0);
  Close(g);
}

// The replacement order, slot by slot from the least recently used: a fetch touches the page it
// returns (the oldest moves to the end, a middle one is relinked before Head, the newest stays),
// a miss takes Head, dropping leaves the ring as it is, releasing gathers the free slots first.
TEST_F(PageBufferTest, TheRingKeepsTheExactLeastRecentlyUsedOrder) {
  Resize(8);
  for (const char* base : {"F", "G"}) {
    RecordFile* db = Create(base, 30, {{8, 0}});
    AddKeys(db, 1, 1, 62 * 8);
    Close(db);
  }
  RecordFile* f = Open("F");
  RecordFile* g = Open("G");
  // Renders the ring as text, least recently used first: "f3" is page 3 of F, "-" a free slot.
  auto ring = [&] {
    std::string text;
    for (PageSlot s : RingOrder()) {
      const PageEntry& e = SlotEntry(s);
      if (!text.empty()) text += ' ';
      if (e.Owner == nullptr) {
        text += '-';
      } else {
        text += e.Owner == f ? 'f' : 'g';
        text += std::to_string(e.PageNumber);
      }
    }
    return text;
  };
  auto fetch = [&](RecordFile* db, int32_t page) {
    PageSlot slot;
    EXPECT_TRUE(FetchPage(*db, page, 1, slot)) << page;
  };
  for (int32_t page = 1; page <= 6; ++page) fetch(f, page);
  fetch(g, 1);
  fetch(g, 2);
  EXPECT_EQ(ring(), "f1 f2 f3 f4 f5 f6 g1 g2");
  fetch(g, 2);
  EXPECT_EQ(ring(), "f1 f2 f3 f4 f5 f6 g1 g2") << "the newest stays";
  fetch(f, 1);
  EXPECT_EQ(ring(), "f2 f3 f4 f5 f6 g1 g2 f1") << "the oldest becomes the newest";
  fetch(f, 4);
  EXPECT_EQ(ring(), "f2 f3 f5 f6 g1 g2 f1 f4");
  fetch(g, 3);
  EXPECT_EQ(ring(), "f3 f5 f6 g1 g2 f1 f4 g3") << "a miss takes the oldest slot";
  DropPages(*g);
  EXPECT_EQ(ring(), "f3 f5 f6 - - f1 f4 -") << "dropping does not reorder";
  fetch(f, 7);
  EXPECT_EQ(ring(), "f5 f6 - - f1 f4 - f7") << "Head is taken even with free slots behind it";
  // g1 and g2 were dropped, so both miss and take the slots of f5 and f6; f1 is still held and
  // only moves to the end.
  fetch(g, 1);
  fetch(g, 2);
  fetch(f, 1);
  EXPECT_EQ(ring(), "- - f4 - f7 g1 g2 f1");
  // Passing true also frees F's slots: f4, f7 and f1 join the three already free, which makes six.
  ASSERT_TRUE(FlushPages(*f, true));
  EXPECT_EQ(ring(), "- - - - - - g1 g2") << "the used slots keep their order, behind the free";
  Close(f);
  Close(g);
}

// A freed slot gives its page's memory to the next slot taken, so the buffer touches no more
// memory than its most slots in use at once; the slots themselves are taken in their old order
// (never-used ones first), and no two slots in use ever share a page's memory.
TEST_F(PageBufferTest, FreedSlotsLendTheirMemoryToTheNextSlotsTaken) {
  Resize(1000);
  RecordFile* f = Create("DB", 30, {{8, 0}, {12, 1}});
  AddRecords(f, 62 * 30);
  AddKeys(f, 1, 1, 62 * 20);
  AddKeys(f, 2, 1, 62 * 20);
  const int32_t used = static_cast<int32_t>(BufferStats().PageMemory);
  ASSERT_GT(used, 40);
  Close(f);
  f = Open("DB");
  ExpectKeys(f, 2, 1, 62 * 20);
  ExpectKeys(f, 1, 1, 62 * 20);
  EXPECT_EQ(BufferStats().PageMemory, static_cast<uint64_t>(used)) << "no memory touched anew";
  std::set<const IndexPage*> pages;
  for (PageSlot s : RingOrder()) {
    if (SlotEntry(s).Owner == nullptr) continue;
    EXPECT_GE(s, used) << "a slot never used before, as ever";
    EXPECT_TRUE(pages.insert(&PageIn(s)).second) << "slot " << s << " shares its page";
  }
  EXPECT_EQ(pages.size(), static_cast<size_t>(used));
  AddKeys(f, 1, 62 * 20 + 1, 62 * 30);  // splits and new pages amid the borrowed memory
  for (int i = 1; i <= 62 * 15; ++i) DeleteKey(*f, 2, i, K(i));  // freed pages
  ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
  ExpectKeys(f, 1, 1, 62 * 30);
  ExpectKeys(f, 2, 62 * 15 + 1, 62 * 20);
  ExpectClean(f);
  Close(f);
}

TEST_F(PageBufferTest, ReleasingTheBufferDiscardsDirtyPages) {
  RecordFile* f = Create("DB", 30, {{8, 0}});
  AddKeys(f, 1, 1, 10);
  ReleasePageBuffer();
  ASSERT_GE(InitPageBuffer(0), kMinPageSlots);
  // KeyCount lives in the RecordFile, not in a slot, so it survives the release of the buffer and
  // is written when the database is closed.
  Close(f);
  f = Open("DB");
  PageSlot slot;
  ASSERT_TRUE(FetchPage(*f, 1, 1, slot));
  EXPECT_EQ(PageIn(slot).Count, 0) << "the page never reached the file";
  EXPECT_EQ(f->Descriptors[1].KeyCount, 10) << "the header did";
}

// A failed write during eviction fails the fetch with the write error; the page stays dirty and
// valid in its slot and reaches the file at the next chance, so nothing is lost.
TEST_F(PageBufferTest, AFailedWriteOnEvictionLosesNothing) {
  Resize(8);
  RecordFile* f = Create("DB", 30, {{8, 0}});
  AddRecords(f, 62 * 16);
  AddKeys(f, 1, 1, 62 * 16);
  ASSERT_TRUE(FlushFile(*f, false));
  PageSlot slot;
  for (int32_t page = 1; page <= 8; ++page) ASSERT_TRUE(FetchPage(*f, page, 1, slot));
  PageSlot oldest = RingOrder().front();
  int32_t page = SlotEntry(oldest).PageNumber;
  // 4321 lies beyond the 992 records added, so the value can only come from this edit. Without
  // MarkPageDirty the eviction would not write it.
  PageIn(oldest).Items[1].DataRef = 4321;
  MarkPageDirty(oldest);

  platform::FailNthCall(FileCall::Write, 1, EIO);
  EXPECT_FALSE(FetchPage(*f, 9, 1, slot));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrDriveNotReady);
  EXPECT_TRUE(SlotEntry(oldest).Dirty);
  EXPECT_EQ(SlotEntry(oldest).Owner, f);
  EXPECT_EQ(PageIn(oldest).Items[1].DataRef, 4321) << "still unpacked and valid";
  platform::ClearFaults();
  ASSERT_TRUE(FetchPage(*f, page, 1, slot));
  EXPECT_EQ(slot, oldest) << "found again as a valid page";

  // The fetch above made the page the newest, so it takes all eight misses, 9 to 16, to evict it;
  // the last one writes it.
  for (int32_t other = 9; other <= 16; ++other) ASSERT_TRUE(FetchPage(*f, other, 1, slot));
  Close(f);
  f = Open("DB");
  ASSERT_TRUE(FetchPage(*f, page, 1, slot));
  EXPECT_EQ(PageIn(slot).Items[1].DataRef, 4321) << "written at its next eviction";
}

// A close whose write-back fails still releases the database: no slot may keep pointing at
// the freed handle, and the data file keeps InUse = 1.
TEST_F(PageBufferTest, AFailedCloseReleasesEverySlotOfTheDatabase) {
  RecordFile* f = Create("DB", 30, {{8, 0}});
  AddRecords(f, 200);
  AddKeys(f, 1, 1, 200);
  const RecordFile* closed = f;
  platform::FailNthCall(FileCall::Write, 1, EIO);
  CloseFileSet(f);
  platform::ClearFaults();
  EXPECT_EQ(EngineStatus.ErrorCode, kErrCloseFailed);
  EXPECT_EQ(f, nullptr);
  for (PageSlot s : RingOrder()) EXPECT_NE(SlotEntry(s).Owner, closed);
  EXPECT_EQ(FileBytes(Name("DB.DAT"))[20], 1);
  // A new database may be allocated at the freed address; a slot still naming the old owner would
  // then pass for one of its pages.
  RecordFile* other = Create("OTHER", 30, {{8, 0}});
  AddKeys(other, 1, 1, 300);
  ExpectKeys(other, 1, 1, 300);
}

// A key operation whose page cannot be fetched changes nothing.
TEST_F(PageBufferTest, AKeyOperationThatCannotFetchChangesNothing) {
  RecordFile* f = Create("DB", 30, {{8, 0}});
  AddRecords(f, 300);
  AddKeys(f, 1, 1, 300);
  Close(f);
  f = Open("DB");
  // After the reopen no page is in a slot, so AddKey must read and meets the injected error. EIO
  // is reported as kErrDriveNotReady, EINVAL below as kErrSystem.
  platform::FailNthCall(FileCall::Read, 1, EIO);
  AddKey(*f, 1, 301, K(301));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrDriveNotReady);
  platform::FailNthCall(FileCall::Read, 1, EINVAL);
  DeleteKey(*f, 1, 7, K(7));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrSystem);
  platform::ClearFaults();
  EXPECT_EQ(f->Descriptors[1].KeyCount, 300);
  ExpectKeys(f, 1, 1, 300);
  ExpectClean(f);
}

TEST_F(PageBufferTest, AFailedReadLeavesTheSlotFree) {
  RecordFile* f = Create("DB", 30, {{8, 0}});
  AddRecords(f, 200);
  AddKeys(f, 1, 1, 200);
  Close(f);
  f = Open("DB");
  platform::FailNthCall(FileCall::Read, 1, EINVAL);
  int32_t n = 0;
  FindKey(*f, 1, n, K(5));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrSystem);
  // No other database is open, so a slot with an owner could only be the one whose read failed.
  for (PageSlot s : RingOrder()) EXPECT_EQ(SlotEntry(s).Owner, nullptr);
  platform::ClearFaults();
  FindKey(*f, 1, n, K(5));
  EXPECT_TRUE(EngineStatus.Ok);
  EXPECT_EQ(n, 5);
}

// A page whose Count lies outside 0..62 is refused, never unpacked past its slots.
TEST_F(PageBufferTest, ADamagedPageIsRefused) {
  RecordFile* f = Create("DB", 30, {{8, 0}});
  AddRecords(f, 10);
  AddKeys(f, 1, 1, 10);
  Close(f);
  // Page 1 begins one page length into the index file, at 6 + 62 * 17 = 1060, and its first two
  // bytes are the Count overwritten below.
  const long page1 = 6 + 62 * 17;
  // 63, low byte first, is just one past the limit; two FF bytes read as -1 or 65535, outside the
  // range either way.
  for (std::vector<uint8_t> count : {std::vector<uint8_t>{63, 0}, {0xFF, 0xFF}}) {
    PatchFile(Name("DB.IX"), page1, count);
    f = Open("DB");
    int32_t n = 0;
    FindKey(*f, 1, n, K(3));
    EXPECT_EQ(EngineStatus.ErrorCode, kErrDamagedPage);
    EXPECT_EQ(EngineErrorClass(), 4);
    std::vector<std::string> faults;
    // A true result means that the check could run, not that the database is whole; the damage is
    // reported in `faults`.
    ASSERT_TRUE(CheckDatabase(*f, faults));
    ASSERT_FALSE(faults.empty());
    EXPECT_NE(faults.front().find("outside 0..62"), std::string::npos) << faults.front();
    Close(f);
  }
}

}  // namespace
}  // namespace tx::engine
