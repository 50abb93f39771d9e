#include "engine/page_buffer.h"

#include <array>
#include <unordered_map>

#include "engine/error_numbers.h"
#include "engine/network.h"
#include "engine/sections.h"
#include "engine/status.h"
#include "platform/memory_budget.h"

namespace tx::engine {

namespace {

struct PageKey {
  const RecordFile* Owner;
  int32_t PageNumber;
  int Index;
  bool operator==(const PageKey&) const = default;
};

struct PageKeyHash {
  size_t operator()(const PageKey& key) const {
    auto owner = reinterpret_cast<uintptr_t>(key.Owner);
    uint64_t mixed = (owner >> 4) * 0x9E3779B97F4A7C15ull;
    mixed ^= static_cast<uint64_t>(static_cast<uint32_t>(key.PageNumber)) * 0xC2B2AE3D27D4EB4Full;
    mixed ^= static_cast<uint64_t>(key.Index) << 56;
    return static_cast<size_t>(mixed ^ (mixed >> 29));
  }
};

struct Buffer {
  std::vector<PageEntry> Slots;
  PageSlot Head = 0;
  int32_t PageCount = 0;
  std::unordered_map<PageKey, PageSlot, PageKeyHash> Lookup;
  PageBufferStats Stats;
};

Buffer buffer;
// One packed page of the longest key; pages are packed here, never in their slot.
std::array<uint8_t, kPageHeaderSize + kMaxItems * (kMaxKeyLength + 9)> packed;

PageKey KeyOf(const PageEntry& entry) {
  return {entry.Owner, entry.PageNumber, entry.IndexNumber};
}

void Unlink(PageSlot slot) {
  PageEntry& entry = buffer.Slots[slot];
  buffer.Slots[entry.Prev].Next = entry.Next;
  buffer.Slots[entry.Next].Prev = entry.Prev;
}

void LinkBeforeHead(PageSlot slot) {
  PageSlot head = buffer.Head;
  PageSlot last = buffer.Slots[head].Prev;
  buffer.Slots[slot].Prev = last;
  buffer.Slots[slot].Next = head;
  buffer.Slots[last].Next = slot;
  buffer.Slots[head].Prev = slot;
}

// The replacement order: the slot becomes the most recently used.
void Touch(PageSlot slot) {
  PageSlot head = buffer.Head;
  if (slot == buffer.Slots[head].Prev) return;
  if (slot == head) {
    buffer.Head = buffer.Slots[head].Next;
    return;
  }
  Unlink(slot);
  LinkBeforeHead(slot);
}

// Frees the slot: no Owner, nothing dirty or logged.
void Vacate(PageSlot slot) {
  PageEntry& entry = buffer.Slots[slot];
  if (entry.Owner != nullptr) buffer.Lookup.erase(KeyOf(entry));
  entry.Owner = nullptr;
  entry.Dirty = false;
  entry.Logged = false;
}

void Occupy(PageSlot slot, RecordFile& file, int32_t page, int index) {
  PageEntry& entry = buffer.Slots[slot];
  entry.Owner = &file;
  entry.PageNumber = page;
  entry.IndexNumber = static_cast<uint8_t>(index);
  entry.Dirty = false;
  entry.Logged = false;
  buffer.Lookup[KeyOf(entry)] = slot;
}

// Touches every used slot in ring order from Head: the used slots keep their relative order
// and the free ones gather at the least recently used end, where they are taken first.
void CollectFreeSlots() {
  PageSlot slot = buffer.Head;
  for (int32_t i = 0; i < buffer.PageCount; ++i) {
    PageSlot next = buffer.Slots[slot].Next;
    if (buffer.Slots[slot].Owner != nullptr) Touch(slot);
    slot = next;
  }
}

// The least recently used slot, written back first when dirty, then freed. Without a buffer
// (InitPageBuffer not run or failed) there is none: 10000.
bool TakeHeadSlot(PageSlot& slot) {
  if (buffer.PageCount == 0) {
    SetError(kErrPageBufferMemory);
    return false;
  }
  slot = buffer.Head;
  if (buffer.Slots[slot].Dirty && !WritePage(slot)) return false;
  Vacate(slot);
  return true;
}

bool ReadPageInto(PageSlot slot, RecordFile& file, int32_t page, int index) {
  const IndexDescriptor& d = file.Descriptors[index];
  std::span<uint8_t> section = std::span(packed).first(static_cast<size_t>(d.Length));
  if (!ReadBlock(file.IndexFile, PositionOf(file, page, index), section)) return false;
  buffer.Stats.PageReads += 1;
  if (!UnpackPage(section, d.KeyLength, buffer.Slots[slot].Page)) {
    SetError(kErrDamagedPage);
    return false;
  }
  return true;
}

// The journal reaches the disk before a page whose before-image it holds.
bool CommitJournalFor(const PageEntry& entry) {
  RecordFile& file = *entry.Owner;
  bool ownCommit = file.SharedState == nullptr || SingleUserMode;
  if (!(file.JournalMode && ownCommit && entry.Logged)) return true;
  uint32_t end = 0;
  if (!FlushDosFile(file.DialogFile, SharedFlush(file))) return false;
  if (!SeekDosFileEnd(file.DialogFile, end)) return false;
  ClearLoggedFlags();
  return true;
}

}  // namespace

int32_t InitPageBuffer(uint32_t keepFree) {
  ClearStatus();
  int32_t count = 0;
  while (platform::FreeMemory() >= static_cast<uint64_t>(keepFree) + kPageSlotBytes &&
         platform::LargestFreeBlock() >= kPageSlotBytes &&
         platform::ReserveMemory(kPageSlotBytes)) {
    ++count;
  }
  if (count < kMinPageSlots) {
    platform::ReleaseMemory(count * kPageSlotBytes);
    SetError(kErrPageBufferMemory);
    return 0;
  }
  buffer.Slots.assign(count, PageEntry{});
  for (PageSlot slot = 0; slot < count; ++slot) {
    buffer.Slots[slot].Prev = slot == 0 ? count - 1 : slot - 1;
    buffer.Slots[slot].Next = slot == count - 1 ? 0 : slot + 1;
  }
  buffer.Head = 0;
  buffer.PageCount = count;
  buffer.Lookup.clear();
  buffer.Lookup.reserve(count);
  buffer.Stats = {};
  return count;
}

void ReleasePageBuffer() {
  platform::ReleaseMemory(static_cast<uint32_t>(buffer.PageCount) * kPageSlotBytes);
  buffer.Slots.clear();
  buffer.Slots.shrink_to_fit();
  buffer.Lookup.clear();
  buffer.PageCount = 0;
  buffer.Head = 0;
}

int32_t PageCount() { return buffer.PageCount; }

bool FetchPage(RecordFile& file, int32_t page, int index, PageSlot& slot) {
  ClearStatus();
  buffer.Stats.Fetches += 1;
  // The most recently used slot first, as a walk of the ring would find it: a page fetched
  // again right away needs neither the table nor a touch.
  if (buffer.PageCount > 0) {
    PageSlot mostRecent = buffer.Slots[buffer.Head].Prev;
    const PageEntry& recent = buffer.Slots[mostRecent];
    if (recent.Owner == &file && recent.PageNumber == page && recent.IndexNumber == index) {
      buffer.Stats.Hits += 1;
      slot = mostRecent;
      return true;
    }
  }
  auto found = buffer.Lookup.find(PageKey{&file, page, index});
  if (found != buffer.Lookup.end()) {
    buffer.Stats.Hits += 1;
    slot = found->second;
    Touch(slot);
    return true;
  }
  if (!TakeHeadSlot(slot)) return false;
  if (!ReadPageInto(slot, file, page, index)) return false;
  Occupy(slot, file, page, index);
  Touch(slot);
  return true;
}

bool NewPage(RecordFile& file, int32_t& page, int index, PageSlot& slot) {
  ClearStatus();
  if (!TakeHeadSlot(slot)) return false;
  if (!AllocateRecordNumber(file, page, index)) return false;
  Occupy(slot, file, page, index);
  Touch(slot);
  return true;
}

void MarkPageDirty(PageSlot slot) { buffer.Slots[slot].Dirty = true; }

bool WritePage(PageSlot slot) {
  PageEntry& entry = buffer.Slots[slot];
  if (!CommitJournalFor(entry)) return false;
  RecordFile& file = *entry.Owner;
  const IndexDescriptor& d = file.Descriptors[entry.IndexNumber];
  entry.Dirty = false;
  std::span<const uint8_t> bytes = PackPage(entry.Page, d.KeyLength, packed);
  if (!WriteBlock(file.IndexFile, PositionOf(file, entry.PageNumber, entry.IndexNumber), bytes)) {
    entry.Dirty = true;
    return false;
  }
  buffer.Stats.PageWrites += 1;
  return true;
}

bool FreePage(PageSlot slot) {
  PageEntry& entry = buffer.Slots[slot];
  bool ok = FreeRecordNumber(*entry.Owner, entry.PageNumber, entry.IndexNumber);
  Vacate(slot);
  CollectFreeSlots();
  return ok;
}

bool FlushPages(RecordFile& file, bool release) {
  ClearStatus();
  PageSlot slot = buffer.Head;
  for (int32_t i = 0; i < buffer.PageCount; ++i, slot = buffer.Slots[slot].Next) {
    if (buffer.Slots[slot].Owner != &file) continue;
    if (buffer.Slots[slot].Dirty && !WritePage(slot)) return false;
    if (release) Vacate(slot);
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

void DropPages(RecordFile& file) {
  for (PageSlot slot = 0; slot < buffer.PageCount; ++slot) {
    if (buffer.Slots[slot].Owner == &file) Vacate(slot);
  }
}

void DropIndexPages(RecordFile& file, int index) {
  for (PageSlot slot = 0; slot < buffer.PageCount; ++slot) {
    const PageEntry& entry = buffer.Slots[slot];
    if (entry.Owner == &file && entry.IndexNumber == index) Vacate(slot);
  }
}

void ClearLoggedFlags() {
  for (PageEntry& entry : buffer.Slots) entry.Logged = false;
}

PageEntry& SlotEntry(PageSlot slot) { return buffer.Slots[slot]; }

std::vector<PageSlot> RingOrder() {
  std::vector<PageSlot> order;
  PageSlot slot = buffer.Head;
  for (int32_t i = 0; i < buffer.PageCount; ++i, slot = buffer.Slots[slot].Next) {
    order.push_back(slot);
  }
  return order;
}

const PageBufferStats& BufferStats() { return buffer.Stats; }

}  // namespace tx::engine
