// The page buffer: the engine-wide cache of index pages of every open database.
//
// A ring of slots, each holding one unpacked index page, replaced least recently used first.
// Head is the least recently used slot, Head.Prev the most recent. The B-tree never keeps a page
// outside the buffer: it fetches a page, changes it in its slot and marks the slot dirty; the
// buffer writes dirty pages back when it needs the slot, when a database is closed, or when an
// operation asks for write-through. Slots are never pinned: a fetched page stays in its slot
// until a later FetchPage or NewPage has to evict it; with at least 8 slots the few pages one
// B-tree step works on stay in place between their fetches.
// Invariants:
//   1. No two slots hold the same (Owner, IndexNumber, PageNumber).
//   2. A slot with an Owner holds a valid unpacked page; a free slot has no Owner.
//   3. A slot whose write-back failed stays dirty and valid: its page is packed into a separate
//      buffer, never in place, so it is written again at the next eviction or flush and is
//      never handed out as a page equal to the file.
//   4. A Logged page (its before-image, or for a page taken from the free chain its link, is in
//      its file's journal, perhaps not yet on the disk) is written only after the journal says
//      it may be (ReadyForLoggedPage), which clears every Logged flag of that file.
// The ring is kept in step by structures that let every operation on one file or one index
// cost in proportion to that file's or index's pages, never to the whole buffer:
//   - slots never used yet are the ring's first, in slot order; their memory is untouched zero
//     until a slot is first taken, so starting a buffer costs the same at any size; a slot's
//     page memory is the memory a freed slot gave back, else memory never used before;
//   - a hash table (open addressing) finds a slot by (Owner, IndexNumber, PageNumber);
//   - every used slot carries the time of its last touch, so the ring order of any set of used
//     slots is the order of those times;
//   - each file has a list of its dirty slots and, per index, a list of its slots;
//   - the slots freed in place since the last collection, and the logged slots, are noted.
// Slot memory (with its share of the table) is drawn from the memory budget.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index_page.h"
#include "engine/record_file.h"

namespace tx::engine {

using PageSlot = int;

struct PageEntry {
  // The slot's page: memory of the buffer that a slot holds while it is used. A free slot gives
  // it back (a free slot has none), and a slot taken gets the lowest page given back, else one
  // never used: the buffer touches no more memory than its most slots in use at once, and a
  // page a slot gets holds whatever it held last, for the caller to fill.
  IndexPage* Page = nullptr;
  RecordFile* Owner = nullptr;  // null: a free slot
  int32_t PageNumber = 0;
  bool Dirty = false;   // the page differs from the file
  // The page's before-image (a page taken from the free chain: its link) is in its file's
  // journal, perhaps not yet committed: the page is written only after a commit.
  bool Logged = false;
  uint8_t IndexNumber = 0;
  PageSlot Prev = 0;
  PageSlot Next = 0;
  // The buffer's bookkeeping beside the ring.
  uint64_t LastUse = 0;  // the touch that put a used slot in its ring place
  PageSlot IndexPrev = 0;  // the slots of the same Owner and index
  PageSlot IndexNext = 0;
  PageSlot DirtyPrev = 0;  // the dirty slots of the same Owner
  PageSlot DirtyNext = 0;
  bool Gathered = false;   // a free slot collected at the least recently used end
  bool Scattered = false;  // noted among the slots freed in place since the last collection
};

// What one slot costs from the memory budget: its entry, its page and its share of the lookup
// table (at most four cells of 8 bytes, as the table has a power of two of at least twice the
// slots).
inline constexpr uint32_t kPageSlotBytes = sizeof(PageEntry) + sizeof(IndexPage) + 32;
inline constexpr int kMinPageSlots = 8;

// Diagnostics: how the buffer was used since InitPageBuffer.
struct PageBufferStats {
  uint64_t Fetches = 0;
  uint64_t Hits = 0;
  uint64_t PageReads = 0;
  uint64_t PageWrites = 0;
  // Pages' memory handed out at least once: never more than the most slots in use at once.
  uint64_t PageMemory = 0;
};

// Takes slots while the free memory is at least keepFree plus one slot. Fewer than 8: frees
// them all and fails with 10000. Returns the number of slots.
int32_t InitPageBuffer(uint32_t keepFree);
// Frees every slot without writing anything (dirty pages are lost).
void ReleasePageBuffer();
int32_t PageCount();

// The slot holding the page, read from the index file when absent (evicting the least recently
// used slot, written first when dirty). A failed read leaves the slot free; a page whose Count
// is outside 0..62 is refused with 10190.
bool FetchPage(RecordFile& file, int32_t page, int index, PageSlot& slot);
// A new page number from the index (its free chain or a new row) in a slot of its own; the
// content is left for the caller to fill.
bool NewPage(RecordFile& file, int32_t& page, int index, PageSlot& slot);
void MarkPageDirty(PageSlot slot);
// Logged := true, noted for ClearLoggedFlags.
void MarkPageLogged(PageSlot slot);
// Writes the page to the index file (in JournalMode committing the journal first when the page
// was logged). On failure the slot stays dirty.
bool WritePage(PageSlot slot);
// Puts the page on the index's free chain and frees the slot, even when the chain write fails
// (the failure is reported).
bool FreePage(PageSlot slot);
// Writes every dirty page of the file; with `release` also frees its slots.
bool FlushPages(RecordFile& file, bool release);
// FlushPages, then every dirty index header of the file.
bool FlushFile(RecordFile& file, bool release);
// Frees every slot of the file (of one index) without writing; the ring keeps its order.
void DropPages(RecordFile& file);
void DropIndexPages(RecordFile& file, int index);
// Clears the Logged flag of every slot of the file: its journal is on the disk.
void ClearLoggedFlags(const RecordFile& file);
// Asked of the file's journal before a Logged page is written (or a free chain's link goes over
// it): true once the page may be written, its journal committed and the file's Logged flags
// cleared. Defined by the journal (journal.cpp), which the buffer does not include.
bool ReadyForLoggedPage(RecordFile& file);

PageEntry& SlotEntry(PageSlot slot);
// REQUIRES: the slot is in use (FetchPage or NewPage returned it).
inline IndexPage& PageIn(PageSlot slot) { return *SlotEntry(slot).Page; }

// Ring order from Head (least recent) to Head.Prev (most recent), for tests and diagnostics.
std::vector<PageSlot> RingOrder();
const PageBufferStats& BufferStats();

}  // namespace tx::engine
