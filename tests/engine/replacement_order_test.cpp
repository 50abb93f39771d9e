// The page buffer's replacement order against a reference ring kept the plain way: a ring of
// slots walked from Head, every slot visited for a file's pages. Thousands of seeded random
// fetches (hits and misses), new pages, dirty marks, write-backs, drops of a file and of one
// index, releases, freed pages, failed reads and failed write-backs (at an eviction, amid a
// file's write-back or release), over three databases of three indexes each,
// all through 12 slots; after every step the buffer's ring must be the reference's, slot by
// slot, with the same page and the same dirty state in each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace tx::engine {
namespace {

using platform::FileCall;

constexpr int kSlots = 12;
constexpr int kIndexes = 3;
constexpr int kPagesPerIndex = 10;

struct RefSlot {
  const RecordFile* Owner = nullptr;
  int Index = 0;
  int32_t Page = 0;
  bool Dirty = false;
  PageSlot Prev = 0;
  PageSlot Next = 0;
};

// The ring as a list of slots walked in full, each operation as it reads when written plainly.
using PageId = std::tuple<const RecordFile*, int, int32_t>;

struct ReferenceRing {
  std::vector<RefSlot> Slots;
  PageSlot Head = 0;
  std::set<PageId> OnDisk;  // pages whose last version reached the file (none freed since)

  explicit ReferenceRing(int count) : Slots(count) {
    for (int s = 0; s < count; ++s) {
      Slots[s].Prev = (s + count - 1) % count;
      Slots[s].Next = (s + 1) % count;
    }
  }

  void Touch(PageSlot s) {
    if (s == Slots[Head].Prev) return;
    if (s == Head) {
      Head = Slots[Head].Next;
      return;
    }
    Slots[Slots[s].Prev].Next = Slots[s].Next;
    Slots[Slots[s].Next].Prev = Slots[s].Prev;
    PageSlot last = Slots[Head].Prev;
    Slots[s].Prev = last;
    Slots[s].Next = Head;
    Slots[last].Next = s;
    Slots[Head].Prev = s;
  }

  std::vector<PageSlot> Order() const {
    std::vector<PageSlot> order;
    PageSlot s = Head;
    for (size_t i = 0; i < Slots.size(); ++i, s = Slots[s].Next) order.push_back(s);
    return order;
  }

  PageSlot Find(const RecordFile* f, int index, int32_t page) const {
    for (PageSlot s : Order()) {
      const RefSlot& r = Slots[s];
      if (r.Owner == f && r.Index == index && r.Page == page) return s;
    }
    return -1;
  }

  void Vacate(PageSlot s) { Slots[s] = RefSlot{nullptr, 0, 0, false, Slots[s].Prev, Slots[s].Next}; }

  void WriteBack(PageSlot s) {
    if (!Slots[s].Dirty) return;
    Slots[s].Dirty = false;
    OnDisk.insert(PageId{Slots[s].Owner, Slots[s].Index, Slots[s].Page});
  }

  // The head slot, written when dirty and freed; then given the page (a miss or a new page).
  PageSlot TakeHead() {
    PageSlot s = Head;
    WriteBack(s);
    Vacate(s);
    return s;
  }

  PageSlot Fetch(const RecordFile* f, int index, int32_t page) {
    PageSlot s = Find(f, index, page);
    if (s < 0) {
      s = TakeHead();
      Slots[s].Owner = f;
      Slots[s].Index = index;
      Slots[s].Page = page;
    }
    Touch(s);
    return s;
  }

  void Collect() {
    PageSlot s = Head;
    for (size_t i = 0; i < Slots.size(); ++i) {
      PageSlot next = Slots[s].Next;
      if (Slots[s].Owner != nullptr) Touch(s);
      s = next;
    }
  }

  void Drop(const RecordFile* f, int index) {  // index 0: every index of f
    for (PageSlot s : Order()) {
      if (Slots[s].Owner == f && (index == 0 || Slots[s].Index == index)) Vacate(s);
    }
  }

  // failAt n > 0: the n-th write-back fails; the walk ends there, the slot still dirty.
  void Flush(const RecordFile* f, bool release, int failAt = 0) {
    int writes = 0;
    for (PageSlot s : Order()) {
      if (Slots[s].Owner != f) continue;
      if (Slots[s].Dirty && ++writes == failAt) return;
      WriteBack(s);
      if (release) Vacate(s);
    }
    if (release) Collect();
  }

  int DirtyPages(const RecordFile* f) const {
    int count = 0;
    for (const RefSlot& r : Slots) count += r.Owner == f && r.Dirty;
    return count;
  }
};

class ReplacementOrderTest : public EngineTest {
 protected:
  // Three databases of three indexes, each index with pages 1..kPagesPerIndex on disk.
  void SetUp() override {
    EngineTest::SetUp();
    for (const char* base : {"A", "B", "C"}) {
      RecordFile* f = Create(base, 30, {{8, 0}, {12, 1}, {20, 0}});
      ASSERT_NE(f, nullptr);
      files.push_back(f);
      for (int index = 1; index <= kIndexes; ++index) {
        for (int i = 0; i < kPagesPerIndex; ++i) ASSERT_TRUE(AddPage(f, index));
      }
      ASSERT_TRUE(FlushFile(*f, false));
    }
    ReleasePageBuffer();
    ASSERT_EQ(InitPageBuffer(platform::FreeMemory() - kSlots * kPageSlotBytes), kSlots);
  }

  bool AddPage(RecordFile* f, int index) {
    int32_t page = 0;
    PageSlot slot;
    if (!NewPage(*f, page, index, slot)) return false;
    PageIn(slot).Count = 0;
    PageIn(slot).LeftChild = 0;
    MarkPageDirty(slot);
    return true;
  }

  std::string Key(const RecordFile* f, int index, int32_t page) const {
    char text[32];
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i] != f) continue;
      std::snprintf(text, sizeof text, "%c%d.%d", static_cast<char>('a' + i), index, page);
      return text;
    }
    return "?";
  }

  std::string Describe(const std::vector<PageSlot>& order, auto entryOf) const {
    std::string text;
    for (PageSlot s : order) {
      auto [owner, index, page, dirty] = entryOf(s);
      text += std::to_string(s) + ":";
      text += owner == nullptr ? "-" : Key(owner, index, page) + (dirty ? "*" : "");
      text += ' ';
    }
    return text;
  }

  std::string Actual() const {
    return Describe(RingOrder(), [](PageSlot s) {
      const PageEntry& e = SlotEntry(s);
      return std::tuple<const RecordFile*, int, int32_t, bool>(e.Owner, e.IndexNumber,
                                                               e.PageNumber, e.Dirty);
    });
  }

  std::string Expected(const ReferenceRing& ref) const {
    return Describe(ref.Order(), [&](PageSlot s) {
      const RefSlot& r = ref.Slots[s];
      return std::tuple<const RecordFile*, int, int32_t, bool>(r.Owner, r.Index, r.Page, r.Dirty);
    });
  }

  std::vector<RecordFile*> files;
};

TEST_F(ReplacementOrderTest, EveryOperationKeepsTheReferenceOrder) {
  ReferenceRing ref(kSlots);
  for (RecordFile* f : files) {
    for (int index = 1; index <= kIndexes; ++index) {
      for (int32_t page = 1; page <= kPagesPerIndex; ++page) ref.OnDisk.insert({f, index, page});
    }
  }
  ASSERT_EQ(Actual(), Expected(ref));
  std::mt19937 random(20261222);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  int misses = 0, hits = 0, failedReads = 0, failedWrites = 0;
  for (int step = 0; step < 4000; ++step) {
    RecordFile* f = files[pick(3)];
    int index = 1 + pick(kIndexes);
    int32_t page = 1 + pick(static_cast<int>(f->Descriptors[index].HighestNumber));
    const RefSlot& cached = ref.Slots[pick(kSlots)];
    if (pick(2) == 0 && cached.Owner != nullptr) {  // half of the time a page in the buffer
      f = const_cast<RecordFile*>(cached.Owner);
      index = cached.Index;
      page = cached.Page;
    }
    const bool onDisk = ref.OnDisk.count({f, index, page}) != 0;
    const bool resident = ref.Find(f, index, page) >= 0;
    int kind = pick(100);
    std::string what;
    if (kind < 60 && !onDisk && !resident) continue;
    if (kind < 55) {
      what = "fetch " + Key(f, index, page);
      (resident ? hits : misses) += 1;
      PageSlot slot;
      ASSERT_TRUE(FetchPage(*f, page, index, slot)) << what << " " << EngineStatus.ErrorCode << " step " << step;
      ASSERT_EQ(slot, ref.Fetch(f, index, page)) << what;
      if (pick(4) == 0) {
        MarkPageDirty(slot);
        ref.Slots[slot].Dirty = true;
      }
    } else if (kind < 60) {
      if (resident || !onDisk) continue;
      what = "failed read " + Key(f, index, page);
      platform::FailNthCall(FileCall::Read, 1, EIO);
      PageSlot slot;
      EXPECT_FALSE(FetchPage(*f, page, index, slot)) << what;
      platform::ClearFaults();
      ref.TakeHead();
      failedReads += 1;
    } else if (kind < 66) {
      what = "new page";
      PageSlot head = ref.TakeHead();
      ASSERT_TRUE(AddPage(f, index)) << what;
      int32_t made = SlotEntry(head).PageNumber;
      ref.Slots[head] = RefSlot{f, index, made, true, ref.Slots[head].Prev, ref.Slots[head].Next};
      ref.Touch(head);
    } else if (kind < 72) {
      what = "drop index " + std::to_string(index);
      DropIndexPages(*f, index);
      ref.Drop(f, index);
    } else if (kind < 76) {
      what = "drop file";
      DropPages(*f);
      ref.Drop(f, 0);
    } else if (kind < 81) {
      what = "release file";
      ASSERT_TRUE(FlushPages(*f, true));
      ref.Flush(f, true);
    } else if (kind < 87) {
      what = "write back file";
      ASSERT_TRUE(FlushPages(*f, false));
      ref.Flush(f, false);
    } else if (kind < 90) {
      PageSlot s = ref.Find(f, index, page);
      if (s < 0) continue;
      what = "free page " + Key(f, index, page);
      ASSERT_TRUE(FreePage(s)) << what;
      ref.OnDisk.erase({f, index, page});
      ref.Vacate(s);
      ref.Collect();
    } else if (kind < 94) {
      // The least recently used slot is dirty and its write-back fails: it stays as it was.
      if (resident || !onDisk || !ref.Slots[ref.Head].Dirty) continue;
      what = "failed eviction for " + Key(f, index, page);
      platform::FailNthCall(FileCall::Write, 1, EIO);
      PageSlot slot;
      EXPECT_FALSE(FetchPage(*f, page, index, slot)) << what;
      platform::ClearFaults();
      failedWrites += 1;
    } else if (kind < 98) {
      const int dirty = ref.DirtyPages(f);
      if (dirty == 0) continue;
      const bool release = pick(2) == 0;
      const int failAt = 1 + pick(dirty);
      what = (release ? "failed release, write " : "failed write back, write ") +
             std::to_string(failAt);
      platform::FailNthCall(FileCall::Write, static_cast<uint64_t>(failAt), EIO);
      EXPECT_FALSE(FlushPages(*f, release)) << what;
      platform::ClearFaults();
      ref.Flush(f, release, failAt);
      failedWrites += 1;
    } else {
      continue;
    }
    ASSERT_EQ(Actual(), Expected(ref)) << "step " << step << ": " << what;
  }
  EXPECT_GT(hits, 500);
  EXPECT_GT(misses, 500);
  EXPECT_GT(failedReads, 20);
  EXPECT_GT(failedWrites, 20);
  EXPECT_GT(BufferStats().PageWrites, 200u);
}

// A buffer of any size starts as slots 0..n-1 in ring order, each free and all zero when it is
// first handed out (NewPage leaves the content as the slot held it); a second start gives the
// first buffer's memory back.
TEST_F(EngineTest, AFreshBufferHandsOutZeroSlotsAtAnySize) {
  RecordFile* f = Create("Z", 30, {{8, 0}});
  for (uint32_t megabytes : {0u, 1u, 512u}) {
    ReleasePageBuffer();
    platform::SetMemoryBudget(16 * kPageSlotBytes + (megabytes + 1) * 1024 * 1024);
    const uint32_t free = platform::FreeMemory();
    const int32_t expected = static_cast<int32_t>((free - 4 * kPageSlotBytes) / kPageSlotBytes);
    ASSERT_EQ(InitPageBuffer(4 * kPageSlotBytes), expected) << megabytes;
    ASSERT_EQ(InitPageBuffer(4 * kPageSlotBytes), expected) << "the first buffer was given back";
    EXPECT_EQ(platform::FreeMemory(), free - expected * kPageSlotBytes);
    std::vector<PageSlot> ring = RingOrder();
    ASSERT_EQ(ring.size(), static_cast<size_t>(expected));
    for (PageSlot s = 0; s < expected; s += 1 + expected / 64) EXPECT_EQ(ring[s], s);
    for (int i = 0; i < 3; ++i) {
      int32_t page = 0;
      PageSlot slot;
      ASSERT_TRUE(NewPage(*f, page, 1, slot));
      EXPECT_EQ(slot, i);
      const IndexPage& fresh = PageIn(slot);
      const auto* bytes = reinterpret_cast<const uint8_t*>(&fresh);
      EXPECT_EQ(std::count(bytes, bytes + sizeof fresh, 0), static_cast<long>(sizeof fresh));
      PageIn(slot).Count = 0;
      MarkPageDirty(slot);
    }
    ASSERT_TRUE(FlushPages(*f, true));
  }
  Close(f);
}

}  // namespace
}  // namespace tx::engine
