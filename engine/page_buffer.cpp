#include "engine/page_buffer.h"

#include <algorithm>
#include <array>
#include <bit>

#include "engine/error_numbers.h"
#include "engine/sections.h"
#include "engine/status.h"
#include "platform/memory_budget.h"

namespace tx::engine {

namespace {

constexpr PageSlot kNoSlot = -1;

// One cell of the lookup table: the hash of a slot's page and the slot + 1 (0: an empty cell).
struct Cell {
  uint32_t Hash;
  int32_t SlotPlusOne;
};

// The slots of one file: the first dirty one and the first of each index (kNoSlot: none).
struct FilePages {
  const RecordFile* Owner = nullptr;
  int32_t Resident = 0;
  PageSlot Dirty = kNoSlot;
  std::array<PageSlot, kMaxIndexes + 1> Index{};
};

// The ring from least to most recent: the slots FirstUnused..PageCount-1 (never used, in slot
// order), then the linked ring of the other slots from Head. The linked ring starts with its
// Gathered free slots (LastGathered the last of them); among its other slots ring order is the
// order of LastUse.
struct Buffer {
  PageEntry* Slots = nullptr;
  IndexPage* Pages = nullptr;
  Cell* Cells = nullptr;
  void* Block = nullptr;
  size_t MappedBytes = 0;
  // Slots and pages are handed out front to back, and made ready by the host ahead of their
  // first use a piece at a time (instead of one fault per 4 KB).
  platform::ZeroedStretch SlotMemory;
  platform::ZeroedStretch PageMemory;
  int32_t FreshPages = 0;  // pages handed out at least once
  // Pages given back by freed slots: bit p of SpareWords for page p, bit w of SpareSummary for
  // a word w that has one. The lowest is handed out first, so the pages in use stay packed at
  // the start of the pages' memory, as few host pages as they can be.
  std::vector<uint64_t> SpareWords;
  std::vector<uint64_t> SpareSummary;
  uint32_t CellMask = 0;
  int32_t PageCount = 0;
  int32_t FirstUnused = 0;
  PageSlot Head = kNoSlot;
  int32_t Gathered = 0;
  PageSlot LastGathered = kNoSlot;
  uint64_t Clock = 0;
  std::vector<FilePages> Files;
  std::vector<PageSlot> Scattered;  // freed in place since the last collection (some reused)
  std::vector<PageSlot> LoggedSlots;
  std::vector<PageSlot> Work;
  PageBufferStats Stats;
};

Buffer buffer;
// One packed page of the longest key; pages are packed here, never in their slot.
std::array<uint8_t, kPageHeaderSize + kMaxItems * (kMaxKeyLength + 9)> packed;

PageEntry& At(PageSlot slot) { return buffer.Slots[slot]; }

// --- Page memory ---

IndexPage* TakePageMemory() {
  for (size_t w = 0; w < buffer.SpareSummary.size(); ++w) {
    if (buffer.SpareSummary[w] == 0) continue;
    size_t word = w * 64 + std::countr_zero(buffer.SpareSummary[w]);
    uint64_t& bits = buffer.SpareWords[word];
    size_t page = word * 64 + std::countr_zero(bits);
    bits &= bits - 1;
    if (bits == 0) buffer.SpareSummary[w] &= ~(uint64_t{1} << (word % 64));
    return buffer.Pages + page;
  }
  IndexPage* page = buffer.Pages + buffer.FreshPages++;
  buffer.Stats.PageMemory = static_cast<uint64_t>(buffer.FreshPages);
  platform::MakeReady(buffer.PageMemory, buffer.FreshPages * sizeof(IndexPage));
  return page;
}

void GiveBackPageMemory(PageEntry& entry) {
  if (entry.Page == nullptr) return;
  size_t page = static_cast<size_t>(entry.Page - buffer.Pages);
  buffer.SpareWords[page / 64] |= uint64_t{1} << (page % 64);
  buffer.SpareSummary[page / 4096] |= uint64_t{1} << (page / 64 % 64);
  entry.Page = nullptr;
}

// --- The lookup table ---

uint32_t HashOf(const RecordFile* owner, int index, int32_t page) {
  uint64_t mixed = reinterpret_cast<uintptr_t>(owner) ^ (static_cast<uint64_t>(index) << 56);
  mixed ^= static_cast<uint64_t>(static_cast<uint32_t>(page)) * 0x9E3779B97F4A7C15ull;
  mixed ^= mixed >> 31;
  mixed *= 0xD6E8FEB86659FD93ull;
  return static_cast<uint32_t>(mixed >> 32);
}

uint32_t HashOf(const PageEntry& entry) {
  return HashOf(entry.Owner, entry.IndexNumber, entry.PageNumber);
}

PageSlot FindSlot(const RecordFile& file, int32_t page, int index) {
  uint32_t hash = HashOf(&file, index, page);
  for (uint32_t i = hash & buffer.CellMask; buffer.Cells[i].SlotPlusOne != 0;
       i = (i + 1) & buffer.CellMask) {
    if (buffer.Cells[i].Hash != hash) continue;
    PageSlot slot = buffer.Cells[i].SlotPlusOne - 1;
    const PageEntry& entry = At(slot);
    if (entry.Owner == &file && entry.PageNumber == page && entry.IndexNumber == index) {
      return slot;
    }
  }
  return kNoSlot;
}

void TableInsert(PageSlot slot) {
  uint32_t hash = HashOf(At(slot));
  uint32_t i = hash & buffer.CellMask;
  while (buffer.Cells[i].SlotPlusOne != 0) i = (i + 1) & buffer.CellMask;
  buffer.Cells[i] = Cell{hash, slot + 1};
}

// Removes the slot's cell; the cells after it move back so that no probe sequence breaks.
void TableErase(PageSlot slot) {
  const uint32_t mask = buffer.CellMask;
  uint32_t hole = HashOf(At(slot)) & mask;
  while (buffer.Cells[hole].SlotPlusOne != slot + 1) hole = (hole + 1) & mask;
  for (uint32_t j = (hole + 1) & mask; buffer.Cells[j].SlotPlusOne != 0; j = (j + 1) & mask) {
    uint32_t home = buffer.Cells[j].Hash & mask;
    if (((j - home) & mask) >= ((j - hole) & mask)) {
      buffer.Cells[hole] = buffer.Cells[j];
      hole = j;
    }
  }
  buffer.Cells[hole] = Cell{0, 0};
}

// --- The per-file lists ---

using Link = PageSlot PageEntry::*;

void ListPush(PageSlot& first, PageSlot slot, Link prev, Link next) {
  PageEntry& entry = At(slot);
  entry.*prev = kNoSlot;
  entry.*next = first;
  if (first != kNoSlot) At(first).*prev = slot;
  first = slot;
}

void ListRemove(PageSlot& first, PageSlot slot, Link prev, Link next) {
  PageEntry& entry = At(slot);
  if (entry.*prev != kNoSlot) {
    At(entry.*prev).*next = entry.*next;
  } else {
    first = entry.*next;
  }
  if (entry.*next != kNoSlot) At(entry.*next).*prev = entry.*prev;
}

void AppendList(PageSlot first, Link next, std::vector<PageSlot>& slots) {
  for (PageSlot slot = first; slot != kNoSlot; slot = At(slot).*next) slots.push_back(slot);
}

FilePages* FindFilePages(const RecordFile* file) {
  for (FilePages& pages : buffer.Files) {
    if (pages.Owner == file) return &pages;
  }
  return nullptr;
}

FilePages& FilePagesFor(const RecordFile* file) {
  if (FilePages* pages = FindFilePages(file)) return *pages;
  FilePages& pages = buffer.Files.emplace_back();
  pages.Owner = file;
  pages.Index.fill(kNoSlot);
  return pages;
}

// --- The ring ---

bool InRing(PageSlot slot) { return slot < buffer.FirstUnused; }

PageSlot LeastRecentSlot() {
  return buffer.FirstUnused < buffer.PageCount ? buffer.FirstUnused : buffer.Head;
}

void Unlink(PageSlot slot) {
  PageEntry& entry = At(slot);
  if (entry.Next == slot) {
    buffer.Head = kNoSlot;
    return;
  }
  if (slot == buffer.Head) buffer.Head = entry.Next;
  At(entry.Prev).Next = entry.Next;
  At(entry.Next).Prev = entry.Prev;
}

void LinkAfter(PageSlot before, PageSlot slot) {
  PageEntry& entry = At(slot);
  entry.Prev = before;
  entry.Next = At(before).Next;
  At(entry.Next).Prev = slot;
  At(before).Next = slot;
}

// Links the slot in just before Head: the most recent place.
void LinkLast(PageSlot slot) {
  if (buffer.Head == kNoSlot) {
    buffer.Head = slot;
    At(slot).Prev = slot;
    At(slot).Next = slot;
    return;
  }
  LinkAfter(At(buffer.Head).Prev, slot);
}

// The replacement order: the slot becomes the most recently used.
void Touch(PageSlot slot) {
  PageEntry& entry = At(slot);
  entry.LastUse = ++buffer.Clock;
  if (!InRing(slot)) {  // the first unused slot
    buffer.FirstUnused += 1;
    return LinkLast(slot);
  }
  if (entry.Gathered) {  // the first gathered slot, Head
    entry.Gathered = false;
    if (--buffer.Gathered == 0) buffer.LastGathered = kNoSlot;
  }
  if (slot == At(buffer.Head).Prev) return;
  if (slot == buffer.Head) {
    buffer.Head = entry.Next;
    return;
  }
  Unlink(slot);
  LinkLast(slot);
}

// A free slot goes behind the gathered ones, at the least recently used end.
void Gather(PageSlot slot) {
  if (buffer.Gathered == 0) {
    if (slot != buffer.Head) {
      Unlink(slot);
      LinkLast(slot);
      buffer.Head = slot;
    }
  } else {
    Unlink(slot);
    LinkAfter(buffer.LastGathered, slot);
  }
  At(slot).Gathered = true;
  buffer.LastGathered = slot;
  buffer.Gathered += 1;
}

// A slot taken from Head whose page could not be read (or numbered) stays free in its place:
// the first free slot of the ring.
void KeepFreeAtHead(PageSlot slot) {
  GiveBackPageMemory(At(slot));
  if (InRing(slot) && !At(slot).Gathered) Gather(slot);
}

std::vector<PageSlot>& InRingOrder(std::vector<PageSlot>& slots) {
  std::sort(slots.begin(), slots.end(),
            [](PageSlot a, PageSlot b) { return At(a).LastUse < At(b).LastUse; });
  return slots;
}

// Every free slot of the ring moves to the least recently used end, in ring order; the used
// slots keep their relative order.
void CollectFreeSlots() {
  std::vector<PageSlot>& freed = buffer.Work;
  freed.clear();
  for (PageSlot slot : buffer.Scattered) {
    PageEntry& entry = At(slot);
    entry.Scattered = false;
    if (entry.Owner == nullptr && !entry.Gathered) freed.push_back(slot);
  }
  buffer.Scattered.clear();
  for (PageSlot slot : InRingOrder(freed)) Gather(slot);
}

// --- Slots and their pages ---

// Frees the slot: no Owner, nothing dirty or logged, no page memory; it keeps its ring place.
void Vacate(PageSlot slot) {
  PageEntry& entry = At(slot);
  GiveBackPageMemory(entry);
  if (entry.Owner != nullptr) {
    TableErase(slot);
    FilePages& pages = *FindFilePages(entry.Owner);
    ListRemove(pages.Index[entry.IndexNumber], slot, &PageEntry::IndexPrev, &PageEntry::IndexNext);
    if (entry.Dirty) ListRemove(pages.Dirty, slot, &PageEntry::DirtyPrev, &PageEntry::DirtyNext);
    if (--pages.Resident == 0) {
      pages = buffer.Files.back();
      buffer.Files.pop_back();
    }
  }
  entry.Owner = nullptr;
  entry.Dirty = false;
  entry.Logged = false;
}

// Vacate, noting the slot for the next collection of free slots.
void VacateInPlace(PageSlot slot) {
  Vacate(slot);
  PageEntry& entry = At(slot);
  if (entry.Scattered) return;
  entry.Scattered = true;
  buffer.Scattered.push_back(slot);
}

void Occupy(PageSlot slot, RecordFile& file, int32_t page, int index) {
  PageEntry& entry = At(slot);
  entry.Owner = &file;
  entry.PageNumber = page;
  entry.IndexNumber = static_cast<uint8_t>(index);
  entry.Dirty = false;
  entry.Logged = false;
  TableInsert(slot);
  FilePages& pages = FilePagesFor(&file);
  pages.Resident += 1;
  ListPush(pages.Index[index], slot, &PageEntry::IndexPrev, &PageEntry::IndexNext);
}

void MarkClean(PageSlot slot) {
  PageEntry& entry = At(slot);
  if (!entry.Dirty) return;
  entry.Dirty = false;
  ListRemove(FindFilePages(entry.Owner)->Dirty, slot, &PageEntry::DirtyPrev,
             &PageEntry::DirtyNext);
}

// The least recently used slot, written back first when dirty, then freed. Without a buffer
// (InitPageBuffer not run or failed) there is none: 10000.
bool TakeHeadSlot(PageSlot& slot) {
  if (buffer.PageCount == 0) {
    SetError(kErrPageBufferMemory);
    return false;
  }
  slot = LeastRecentSlot();
  if (!InRing(slot)) platform::MakeReady(buffer.SlotMemory, (slot + 1) * sizeof(PageEntry));
  if (At(slot).Dirty && !WritePage(slot)) return false;
  Vacate(slot);
  At(slot).Page = TakePageMemory();
  return true;
}

bool ReadPageInto(PageSlot slot, RecordFile& file, int32_t page, int index) {
  const IndexDescriptor& d = file.Descriptors[index];
  std::span<uint8_t> section = std::span(packed).first(static_cast<size_t>(d.Length));
  if (!ReadBlock(file.IndexFile, PositionOf(file, page, index), section)) return false;
  buffer.Stats.PageReads += 1;
  if (!UnpackPage(section, d.KeyLength, *At(slot).Page)) {
    SetError(kErrDamagedPage);
    return false;
  }
  return true;
}

// The journal reaches the disk before a page whose before-image it holds, and before the free
// chain's link goes over such a page.
bool CommitJournalFor(const PageEntry& entry) {
  return !entry.Logged || ReadyForLoggedPage(*entry.Owner);
}

constexpr size_t kHostPage = 4096;

size_t WholeHostPages(size_t bytes) { return (bytes + kHostPage - 1) / kHostPage * kHostPage; }

// One block: the slots, their pages and the cells, each part from a host page of its own.
bool MapBuffer(int32_t count, uint32_t cells) {
  const size_t slotBytes = WholeHostPages(count * sizeof(PageEntry));
  const size_t pageBytes = WholeHostPages(count * sizeof(IndexPage));
  const size_t bytes = slotBytes + pageBytes + cells * sizeof(Cell);
  auto* block = static_cast<uint8_t*>(platform::MapZeroedBlock(bytes));
  if (block == nullptr) return false;
  // Zero bytes are a free slot and an empty cell: nothing is written before first use.
  buffer.Block = block;
  buffer.MappedBytes = bytes;
  buffer.Slots = reinterpret_cast<PageEntry*>(block);
  buffer.Pages = reinterpret_cast<IndexPage*>(block + slotBytes);
  buffer.Cells = reinterpret_cast<Cell*>(block + slotBytes + pageBytes);
  buffer.SlotMemory = {block, count * sizeof(PageEntry), 0};
  buffer.PageMemory = {block + slotBytes, count * sizeof(IndexPage), 0};
  return true;
}

}  // namespace

int32_t InitPageBuffer(uint32_t keepFree) {
  ClearStatus();
  ReleasePageBuffer();
  // The budget has no fragmentation: as many slots as fit beside keepFree.
  uint32_t free = platform::FreeMemory();
  int64_t count = free < keepFree ? 0 : (free - keepFree) / kPageSlotBytes;
  if (platform::LargestFreeBlock() < kPageSlotBytes) count = 0;
  uint32_t cells = std::bit_ceil(static_cast<uint32_t>(std::max<int64_t>(count, 1)) * 2);
  bool mapped = count >= kMinPageSlots && MapBuffer(static_cast<int32_t>(count), cells);
  if (!mapped || !platform::ReserveMemory(static_cast<uint32_t>(count) * kPageSlotBytes)) {
    ReleasePageBuffer();
    SetError(kErrPageBufferMemory);
    return 0;
  }
  buffer.CellMask = cells - 1;
  buffer.PageCount = static_cast<int32_t>(count);
  buffer.SpareWords.assign((count + 63) / 64, 0);
  buffer.SpareSummary.assign((count + 4095) / 4096, 0);
  buffer.Stats = {};
  return buffer.PageCount;
}

void ReleasePageBuffer() {
  platform::ReleaseMemory(static_cast<uint32_t>(buffer.PageCount) * kPageSlotBytes);
  platform::UnmapZeroedBlock(buffer.Block, buffer.MappedBytes);
  PageBufferStats stats = buffer.Stats;
  buffer = Buffer{};
  buffer.Stats = stats;
}

int32_t PageCount() { return buffer.PageCount; }

bool FetchPage(RecordFile& file, int32_t page, int index, PageSlot& slot) {
  ClearStatus();
  buffer.Stats.Fetches += 1;
  // The most recently used slot first, as a walk of the ring would find it: a page fetched
  // again right away needs neither the table nor a touch.
  if (buffer.Head != kNoSlot) {
    PageSlot mostRecent = At(buffer.Head).Prev;
    const PageEntry& recent = At(mostRecent);
    if (recent.Owner == &file && recent.PageNumber == page && recent.IndexNumber == index) {
      buffer.Stats.Hits += 1;
      slot = mostRecent;
      return true;
    }
  }
  if (buffer.PageCount > 0) {
    slot = FindSlot(file, page, index);
    if (slot != kNoSlot) {
      buffer.Stats.Hits += 1;
      Touch(slot);
      return true;
    }
  }
  if (!TakeHeadSlot(slot)) return false;
  if (!ReadPageInto(slot, file, page, index)) {
    KeepFreeAtHead(slot);
    return false;
  }
  Occupy(slot, file, page, index);
  Touch(slot);
  return true;
}

bool NewPage(RecordFile& file, int32_t& page, int index, PageSlot& slot) {
  ClearStatus();
  if (!TakeHeadSlot(slot)) return false;
  if (!AllocateRecordNumber(file, page, index)) {
    KeepFreeAtHead(slot);
    return false;
  }
  Occupy(slot, file, page, index);
  Touch(slot);
  return true;
}

void MarkPageDirty(PageSlot slot) {
  PageEntry& entry = At(slot);
  if (entry.Dirty) return;
  entry.Dirty = true;
  ListPush(FindFilePages(entry.Owner)->Dirty, slot, &PageEntry::DirtyPrev, &PageEntry::DirtyNext);
}

void MarkPageLogged(PageSlot slot) {
  At(slot).Logged = true;
  buffer.LoggedSlots.push_back(slot);
}

bool WritePage(PageSlot slot) {
  PageEntry& entry = At(slot);
  if (!CommitJournalFor(entry)) return false;
  RecordFile& file = *entry.Owner;
  const IndexDescriptor& d = file.Descriptors[entry.IndexNumber];
  MarkClean(slot);
  std::span<const uint8_t> bytes = PackPage(*entry.Page, d.KeyLength, packed);
  if (!WriteBlock(file.IndexFile, PositionOf(file, entry.PageNumber, entry.IndexNumber), bytes)) {
    MarkPageDirty(slot);
    return false;
  }
  buffer.Stats.PageWrites += 1;
  return true;
}

bool FreePage(PageSlot slot) {
  PageEntry& entry = At(slot);
  // The chain's link goes over the page on disk: after its before-image, as a page write would.
  bool ok = CommitJournalFor(entry) &&
            FreeRecordNumber(*entry.Owner, entry.PageNumber, entry.IndexNumber);
  VacateInPlace(slot);
  CollectFreeSlots();
  return ok;
}

// The file's dirty slots (with `release` all its slots) are visited in ring order from Head.
bool FlushPages(RecordFile& file, bool release) {
  ClearStatus();
  std::vector<PageSlot> slots;
  if (const FilePages* pages = FindFilePages(&file)) {
    if (release) {
      for (PageSlot first : pages->Index) AppendList(first, &PageEntry::IndexNext, slots);
    } else {
      AppendList(pages->Dirty, &PageEntry::DirtyNext, slots);
    }
  }
  for (PageSlot slot : InRingOrder(slots)) {
    if (At(slot).Dirty && !WritePage(slot)) return false;
    if (release) VacateInPlace(slot);
  }
  if (release) CollectFreeSlots();
  return true;
}

bool FlushFile(RecordFile& file, bool release) {
  if (!FlushPages(file, release)) return false;
  for (int i = 1; i <= file.IndexCount; ++i) {
    IndexDescriptor& d = file.Descriptors[i];
    if (!d.HeaderDirty) continue;
    d.HeaderDirty = false;
    d.ChangedSinceLock = true;
    if (!WriteSectionHeader(file, i, 0)) {
      d.HeaderDirty = true;  // still to be written: a later flush or close tries again
      return false;
    }
  }
  return true;
}

void DropIndexPages(RecordFile& file, int index) {
  const FilePages* pages = FindFilePages(&file);
  if (pages == nullptr) return;
  std::vector<PageSlot> slots;
  AppendList(pages->Index[index], &PageEntry::IndexNext, slots);
  for (PageSlot slot : slots) VacateInPlace(slot);
}

void DropPages(RecordFile& file) {
  for (int index = 0; index <= kMaxIndexes; ++index) DropIndexPages(file, index);
}

void ClearLoggedFlags(const RecordFile& file) {
  // Another file's logged slots stay noted: its journal may not be on the disk yet.
  std::erase_if(buffer.LoggedSlots, [&file](PageSlot slot) {
    PageEntry& entry = At(slot);
    if (entry.Owner == &file) entry.Logged = false;
    return !entry.Logged;
  });
}

PageEntry& SlotEntry(PageSlot slot) { return At(slot); }

std::vector<PageSlot> RingOrder() {
  std::vector<PageSlot> order;
  for (PageSlot slot = buffer.FirstUnused; slot < buffer.PageCount; ++slot) order.push_back(slot);
  if (buffer.Head == kNoSlot) return order;
  PageSlot slot = buffer.Head;
  do {
    order.push_back(slot);
    slot = At(slot).Next;
  } while (slot != buffer.Head);
  return order;
}

const PageBufferStats& BufferStats() { return buffer.Stats; }

}  // namespace tx::engine
