#include "engine/btree.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/dos_file.h"
#include "engine/error_numbers.h"
#include "engine/index_page.h"
#include "engine/journal.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/sections.h"
#include "engine/status.h"

namespace tx::engine {

namespace {

// Shared by the files and indexes of the process; a change that is rolled back keeps its counts.
TreeCounters counters;

// The 63 items of a full page with the carried item in its place: Sequence[1..63].
using Sequence = std::array<PageItem, kMaxItems + 2>;

struct SearchResult {
  int R = 0;  // position of the child to descend into (M - 1 when found)
  int M = 0;  // the item found
  bool Found = false;
};

// One AddKey or DeleteKey: what it works on and what travels between its levels.
struct Change {
  RecordFile& File;
  int Index;
  IndexDescriptor& D;
  std::string_view Key;
  int32_t N;
  // The item on its way up. Its Child is the page to its right: 0 for a new key at a leaf, the new
  // page after a split.
  PageItem Carried{};
  // True while Carried still needs a place in the level above; still true after the root, it calls
  // for a new root.
  bool Carry = false;
  // False when the entry was already there; no page has been changed then.
  bool Inserted = true;
  bool Found = true;
};

// The cut is silent: an overlong key is looked up or deleted by its prefix, while AddKey goes on
// to check the cut key against the index's own KeyLength.
std::string_view CutKey(std::string_view key) { return key.substr(0, kMaxKeyLength); }

bool Damaged() {
  SetError(kErrDamagedPage);
  return false;
}

bool OutOfRange(const RecordFile& file, int index) { return index < 1 || index > file.IndexCount; }

// A page with children but no items: a damaged file. A change below it would look for a
// neighbour before its first item.
bool EmptyInner(const IndexPage& page) { return page.Count == 0 && page.LeftChild != 0; }

// Child r holds the keys between item r and item r + 1, so a page of n items has children 0..n.
int32_t ChildAt(const IndexPage& page, int position) {
  return position == 0 ? page.LeftChild : page.Items[position].Child;
}

// The order of two byte strings as CompareKeys takes it: the first differing byte (unsigned),
// else the shorter first. Eight bytes at a time, so the short keys of an index need no call.
int KeyOrder(const uint8_t* a, size_t aLength, const uint8_t* b, size_t bLength) {
  size_t common = std::min(aLength, bLength);
  size_t i = 0;
  for (; i + 8 <= common; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    // Swapping puts the first byte in the highest place, so on a little-endian host the integer
    // order is the byte order.
    if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
  }
  for (; i < common; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (aLength == bLength) return 0;
  // With equal common bytes the shorter key is first: "AB" comes before "ABC".
  return aLength < bLength ? -1 : 1;
}

int EntryOrder(std::string_view key, int32_t n, const PageItem& item, bool duplicates) {
  int c = KeyOrder(reinterpret_cast<const uint8_t*>(key.data()), key.size(), item.Key.data(),
                   item.KeyLength);
  // The record number decides between equal keys only where the index allows duplicates; elsewhere
  // an equal key matches whatever its number.
  if (c != 0 || !duplicates || n == item.DataRef) return c;
  return n < item.DataRef ? -1 : 1;
}

// Binary search. A hit moves both bounds past the middle, so they end 2 apart; a miss ends with
// them 1 apart. With 3 items and a hit on item 2, right is 1 and left is 3: R = 1, M = 2. A key
// between items 2 and 3 ends with right 2 and left 3: R = 2, not found, and M is just the last
// item probed.
SearchResult SearchPage(const IndexPage& page, std::string_view key, int32_t n, bool duplicates) {
  SearchResult result;
  if (page.Count == 0) return result;
  int left = 1;
  int right = page.Count;
  int middle = 0;
  do {
    middle = (left + right) / 2;
    int c = EntryOrder(key, n, page.Items[middle], duplicates);
    if (c <= 0) right = middle - 1;
    if (c >= 0) left = middle + 1;
  } while (right >= left);
  result.R = right;
  result.M = middle;
  result.Found = left - right >= 2;
  return result;
}

bool Fetch(Change& c, int32_t page, PageSlot& slot) {
  return FetchPage(c.File, page, c.Index, slot);
}

// In JournalMode a page's before-image reaches the journal before its first change.
bool Log(Change& c, PageSlot slot) { return !c.File.JournalMode || LogPageOnce(slot); }

// A page taken from the free chain goes over its link on disk only after the journal that gives
// the link back: its slot counts as logged.
bool LogNewPage(Change& c, int32_t page, PageSlot slot) {
  if (!c.File.JournalMode) return true;
  // Read before LogTakenNumber, so the decision rests on how NewPage got the page.
  const bool reused = c.D.ReusedFree;
  if (!LogTakenNumber(c.File, page)) return false;
  if (reused) MarkPageLogged(slot);
  return true;
}

// The end of a journaled key change: its header is logged (once) before the change's end writes
// it through with the pages (journal.h).
bool WriteThrough(RecordFile& file) { return LogHeaderOnce(file, kNoReusedNumber); }

void InsertAt(IndexPage& page, int position, const PageItem& item) {
  // Runs from the end, so no item is overwritten before it has been moved. The page must have room
  // for one more; InsertCarried checks that.
  for (int j = page.Count; j >= position; --j) page.Items[j + 1] = page.Items[j];
  page.Items[position] = item;
  page.Count += 1;
}

// The item's Child goes with it, so that subtree must be empty or already merged elsewhere.
void RemoveAt(IndexPage& page, int position) {
  for (int j = position; j < page.Count; ++j) page.Items[j] = page.Items[j + 1];
  page.Count -= 1;
}

// The carried item lands at r + 1, the rest of a 62-item page around it. The result is a copy,
// which lets the shifts and the split overwrite the full page while reading from it.
void BuildSequence(const IndexPage& full, int r, const PageItem& carried, Sequence& s) {
  int at = 1;
  for (int j = 1; j <= r; ++j) s[at++] = full.Items[j];
  s[at++] = carried;
  for (int j = r + 1; j <= full.Count; ++j) s[at++] = full.Items[j];
}

// --- Insertion ---

// The separator p+1 moves down into the right neighbour; S[k] replaces it.
void ShiftRight(IndexPage& full, IndexPage& parent, int p, IndexPage& right, int32_t rightPage,
                const Sequence& s) {
  int q = right.Count;
  // The 63 items of S, the separator and the neighbour's q items are shared out evenly, less the
  // one that goes up. With q = 40, k = 53: the full page keeps 52, S[53] goes up and the neighbour
  // gets 10 + 1 + 40 = 51. With q = 61 both pages end with 62, which is why one free place is
  // enough.
  int k = (q + 64) / 2 + 1;
  PageItem separator = parent.Items[p + 1];
  // As an ordinary item of the right page, the separator must lead to the keys just after it,
  // which were the page's leftmost subtree.
  separator.Child = right.LeftChild;
  // Collected in a separate array because the neighbour's own items are a source and also the
  // target.
  std::array<PageItem, kMaxItems + 1> items;
  int count = 0;
  for (int j = k + 1; j <= kMaxItems + 1; ++j) items[++count] = s[j];
  items[++count] = separator;
  for (int j = 1; j <= q; ++j) items[++count] = right.Items[j];
  std::copy_n(items.begin() + 1, count, right.Items.begin() + 1);
  right.Count = static_cast<int16_t>(count);
  right.LeftChild = s[k].Child;
  PageItem up = s[k];
  up.Child = rightPage;
  parent.Items[p + 1] = up;
  std::copy_n(s.begin() + 1, k - 1, full.Items.begin() + 1);
  full.Count = static_cast<int16_t>(k - 1);
}

// The separator p moves down into the left neighbour; S[s] replaces it.
void ShiftLeft(IndexPage& full, int32_t fullPage, IndexPage& parent, int p, IndexPage& left,
               const Sequence& seq) {
  int q = left.Count;
  int m = q + 1;
  int k = (m + 64) / 2;
  // S[s] goes up and the s - 1 items before it move left behind the separator. With q = 40: m =
  // 41, k = 52, s = 11, so the left page gets 40 + 1 + 10 = 51 and the full page keeps 63 - 11 =
  // 52. For q up to 61, s is at least 1.
  int s = k - m;
  PageItem separator = parent.Items[p];
  separator.Child = full.LeftChild;
  left.Items[q + 1] = separator;
  for (int j = 1; j <= s - 1; ++j) left.Items[q + 1 + j] = seq[j];
  left.Count = static_cast<int16_t>(q + s);
  PageItem up = seq[s];
  // The subtree right of the rising item becomes the full page's leftmost one; it has to be saved
  // before up.Child is overwritten with the page's own number.
  full.LeftChild = up.Child;
  up.Child = fullPage;
  parent.Items[p] = up;
  int kept = kMaxItems + 1 - s;
  std::copy_n(seq.begin() + s + 1, kept, full.Items.begin() + 1);
  full.Count = static_cast<int16_t>(kept);
}

// Before a split: shifts into the neighbour beside the full page when it has room.
bool ShiftIntoNeighbour(Change& c, int32_t page, int32_t parent, int p, const Sequence& s,
                        bool& shifted) {
  shifted = false;
  PageSlot parentSlot, neighbourSlot, fullSlot;
  if (!Fetch(c, parent, parentSlot)) return false;
  const IndexPage& parentPage = PageIn(parentSlot);
  // Takes the right neighbour unless the page is the last child. The left one then exists, because
  // Insert has refused a parent without items.
  bool right = p < parentPage.Count;
  int32_t neighbour = right ? parentPage.Items[p + 1].Child : ChildAt(parentPage, p - 1);
  if (!Fetch(c, neighbour, neighbourSlot)) return false;
  // Not a failure: shifted stays false and the caller splits the page.
  if (PageIn(neighbourSlot).Count >= kMaxItems) return true;
  // The full page itself was logged by InsertCarried.
  if (!Log(c, parentSlot) || !Log(c, neighbourSlot)) return false;
  if (!Fetch(c, page, fullSlot)) return false;
  if (right) {
    ShiftRight(PageIn(fullSlot), PageIn(parentSlot), p, PageIn(neighbourSlot), neighbour, s);
  } else {
    ShiftLeft(PageIn(fullSlot), page, PageIn(parentSlot), p, PageIn(neighbourSlot), s);
  }
  MarkPageDirty(fullSlot);
  MarkPageDirty(neighbourSlot);
  MarkPageDirty(parentSlot);
  counters.Shifts += 1;
  shifted = true;
  return true;
}

// 31 + 1 + 31: the full page keeps S[1..31], S[32] goes up, a new page takes S[33..63].
bool SplitPage(Change& c, int32_t page, const Sequence& s) {
  int32_t newPage = 0;
  PageSlot newSlot, fullSlot;
  if (!NewPage(c.File, newPage, c.Index, newSlot) || !LogNewPage(c, newPage, newSlot)) return false;
  if (!Fetch(c, page, fullSlot)) return false;
  IndexPage& full = PageIn(fullSlot);
  std::copy_n(s.begin() + 1, kMinItems, full.Items.begin() + 1);
  full.Count = kMinItems;
  IndexPage& fresh = PageIn(newSlot);
  std::copy_n(s.begin() + kMinItems + 2, kMinItems, fresh.Items.begin() + 1);
  fresh.Count = kMinItems;
  // The keys between S[32] and S[33] hang below S[32]. Once that item goes up and points at the
  // new page, their subtree has to become the new page's leftmost child.
  fresh.LeftChild = s[kMinItems + 1].Child;
  c.Carried = s[kMinItems + 1];
  c.Carried.Child = newPage;
  MarkPageDirty(fullSlot);
  MarkPageDirty(newSlot);
  counters.Splits += 1;
  return true;
}

// Inserts the carried item after item r of the page: in place, by a shift, or by a split
// (which leaves the middle item carried one level up).
bool InsertCarried(Change& c, int32_t page, int r, int32_t parent, int p) {
  PageSlot slot;
  // Fetched again by number, since the levels below have fetched other pages in the meantime.
  if (!Fetch(c, page, slot) || !Log(c, slot)) return false;
  IndexPage& target = PageIn(slot);
  if (target.Count < kMaxItems) {
    InsertAt(target, r + 1, c.Carried);
    MarkPageDirty(slot);
    c.Carry = false;
    return true;
  }
  Sequence s;
  BuildSequence(target, r, c.Carried, s);
  // The root has no neighbour to shift into, so a full root is split at once.
  if (parent != 0) {
    bool shifted = false;
    if (!ShiftIntoNeighbour(c, page, parent, p, s, shifted)) return false;
    if (shifted) {
      c.Carry = false;
      return true;
    }
  }
  return SplitPage(c, page, s);
}

// One level of an insertion's or a deletion's descent: the page fetched, a path deeper than
// the cursor holds or an inner page without items being damage.
bool EnterPage(Change& c, int32_t page, int depth, PageSlot& slot) {
  if (depth > kKeyPathLevels) return Damaged();
  if (!Fetch(c, page, slot)) return false;
  if (EmptyInner(PageIn(slot))) return Damaged();
  return true;
}

bool Insert(Change& c, int32_t page, int p, int32_t parent, int depth) {
  if (page == 0) {
    c.Carried = MakeItem(c.Key, c.N, 0);
    c.Carry = true;
    return true;
  }
  PageSlot slot;
  if (!EnterPage(c, page, depth, slot)) return false;
  SearchResult found = SearchPage(PageIn(slot), c.Key, c.N, c.D.AllowDuplicates);
  if (found.Found) {
    c.Inserted = false;
    c.Carry = false;
    return true;
  }
  int32_t child = ChildAt(PageIn(slot), found.R);
  if (!Insert(c, child, found.R, page, depth + 1)) return false;
  if (!c.Carry) return true;
  return InsertCarried(c, page, found.R, parent, p);
}

// The root was split (or the index was empty): a new root above it, the tree one level taller.
bool GrowRoot(Change& c) {
  int32_t oldRoot = c.D.Root;
  int32_t newRoot = 0;
  PageSlot slot;
  if (!NewPage(c.File, newRoot, c.Index, slot) || !LogNewPage(c, newRoot, slot)) return false;
  IndexPage& root = PageIn(slot);
  root.Count = 1;
  // The old root holds the keys below the carried item, whose Child holds those above it. In an
  // empty index both are 0, so the new root is a leaf with one key. AddKey marks the header dirty
  // afterwards, when it counts the key.
  root.LeftChild = oldRoot;
  root.Items[1] = c.Carried;
  MarkPageDirty(slot);
  c.D.Root = newRoot;
  c.Carry = false;
  (oldRoot == 0 ? counters.FirstPages : counters.RootGrowths) += 1;
  return true;
}

// --- Deletion ---

// C (at position cp of P) dropped to 30 items: borrow from or merge with the right neighbour.
bool RebalanceWithRight(Change& c, PageSlot parentSlot, PageSlot childSlot, int cp,
                        bool& underflow) {
  IndexPage& parent = PageIn(parentSlot);
  int32_t neighbour = parent.Items[cp + 1].Child;
  PageSlot neighbourSlot;
  if (!Fetch(c, neighbour, neighbourSlot)) return false;
  if (!Log(c, parentSlot) || !Log(c, childSlot) || !Log(c, neighbourSlot)) return false;
  IndexPage& child = PageIn(childSlot);
  IndexPage& right = PageIn(neighbourSlot);
  PageItem separator = parent.Items[cp + 1];
  separator.Child = right.LeftChild;
  child.Items[kMinItems] = separator;
  // Half of what the neighbour has beyond 30 moves over, counting the one that goes up. With 40
  // items k = 5: the child gets the separator and 4 items, making 35, and the neighbour keeps 35.
  // With 31 items k = 0, and the pages merge into 30 + 1 + 31 = 62.
  int k = (right.Count - (kMinItems - 1)) / 2;
  MarkPageDirty(childSlot);
  MarkPageDirty(parentSlot);
  if (k > 0) {
    std::copy_n(right.Items.begin() + 1, k - 1, child.Items.begin() + kMinItems + 1);
    PageItem up = right.Items[k];
    right.LeftChild = up.Child;
    up.Child = neighbour;
    parent.Items[cp + 1] = up;
    std::copy(right.Items.begin() + k + 1, right.Items.begin() + right.Count + 1,
              right.Items.begin() + 1);
    right.Count = static_cast<int16_t>(right.Count - k);
    child.Count = static_cast<int16_t>(kMinItems - 1 + k);
    MarkPageDirty(neighbourSlot);
    underflow = false;
    counters.Borrows += 1;
    return true;
  }
  std::copy_n(right.Items.begin() + 1, kMinItems, child.Items.begin() + kMinItems + 1);
  child.Count = kMaxItems;
  // Removes the separator together with its pointer to the neighbour, which is freed below.
  RemoveAt(parent, cp + 1);
  // The parent lost an item and may now be short itself; the flag passes the work one level up.
  underflow = parent.Count <= kMinItems - 1;
  counters.Merges += 1;
  return FreePage(neighbourSlot);
}

// C is P's last child: borrow from or merge into the left neighbour.
bool RebalanceWithLeft(Change& c, PageSlot parentSlot, PageSlot childSlot, int32_t childPage,
                       int cp, bool& underflow) {
  int32_t neighbour = ChildAt(PageIn(parentSlot), cp - 1);
  PageSlot neighbourSlot;
  if (!Fetch(c, neighbour, neighbourSlot)) return false;
  if (!Log(c, parentSlot) || !Log(c, childSlot) || !Log(c, neighbourSlot)) return false;
  IndexPage& parent = PageIn(parentSlot);
  IndexPage& child = PageIn(childSlot);
  IndexPage& left = PageIn(neighbourSlot);
  int m = left.Count + 1;
  // Mirror of the right side. With 40 items on the left, m = 41 and k = 5: the child's 30 items
  // move up by 5, the separator becomes item 5, left items 37..40 become 1..4 and item 36 goes up,
  // leaving 35 in each page. With 31 on the left, k = 0 and the pages merge.
  int k = (m - kMinItems) / 2;
  MarkPageDirty(parentSlot);
  if (left.Count >= kMinItems + 1) {
    // Copies from the end, since source and target overlap.
    for (int j = child.Count; j >= 1; --j) child.Items[j + k] = child.Items[j];
    PageItem separator = parent.Items[cp];
    separator.Child = child.LeftChild;
    child.Items[k] = separator;
    for (int j = 1; j <= k - 1; ++j) child.Items[j] = left.Items[m - k + j];
    PageItem up = left.Items[m - k];
    child.LeftChild = up.Child;
    up.Child = childPage;
    parent.Items[cp] = up;
    left.Count = static_cast<int16_t>(m - k - 1);
    child.Count = static_cast<int16_t>(kMinItems - 1 + k);
    MarkPageDirty(childSlot);
    MarkPageDirty(neighbourSlot);
    underflow = false;
    counters.Borrows += 1;
    return true;
  }
  PageItem separator = parent.Items[cp];
  separator.Child = child.LeftChild;
  left.Items[kMinItems + 1] = separator;
  std::copy_n(child.Items.begin() + 1, kMinItems - 1, left.Items.begin() + kMinItems + 2);
  left.Count = kMaxItems;
  // The separator is the parent's last item here, so lowering the count removes it and the pointer
  // to the child, the page freed in this case.
  parent.Count -= 1;
  MarkPageDirty(neighbourSlot);
  underflow = parent.Count <= kMinItems - 1;
  counters.Merges += 1;
  return FreePage(childSlot);
}

// `cp` is the child's position in the parent. The right neighbour is used unless the child is the
// last one.
bool Rebalance(Change& c, int32_t parent, int32_t child, int cp, bool& underflow) {
  PageSlot parentSlot, childSlot;
  if (!Fetch(c, parent, parentSlot)) return false;
  if (!Fetch(c, child, childSlot)) return false;
  if (cp < PageIn(parentSlot).Count) {
    return RebalanceWithRight(c, parentSlot, childSlot, cp, underflow);
  }
  return RebalanceWithLeft(c, parentSlot, childSlot, child, cp, underflow);
}

// Replaces item m of the found page by its predecessor, the last item of the rightmost leaf
// below `page`; every page of the descent rebalances its last child on the way back up.
bool TakePredecessor(Change& c, int32_t page, int32_t found, int m, bool& underflow, int depth) {
  if (depth > kKeyPathLevels) return Damaged();
  PageSlot slot;
  if (!Fetch(c, page, slot)) return false;
  int last = PageIn(slot).Count;
  // Without this check an empty page would be read at item 0 and its count taken below zero.
  if (last == 0) return Damaged();
  int32_t next = PageIn(slot).Items[last].Child;
  if (next != 0) {
    bool childUnderflow = false;
    if (!TakePredecessor(c, next, found, m, childUnderflow, depth + 1)) return false;
    underflow = false;
    return !childUnderflow || Rebalance(c, page, next, last, underflow);
  }
  PageSlot foundSlot;
  if (!Fetch(c, found, foundSlot) || !Log(c, foundSlot)) return false;
  if (!Fetch(c, page, slot) || !Log(c, slot)) return false;
  IndexPage& leaf = PageIn(slot);
  IndexPage& target = PageIn(foundSlot);
  PageItem predecessor = leaf.Items[leaf.Count];
  // The predecessor takes over the deleted item's place, so it must also keep the subtree to the
  // right of it.
  predecessor.Child = target.Items[m].Child;
  target.Items[m] = predecessor;
  leaf.Count -= 1;
  // A page other than the root keeps at least 31 items; a leaf going from 31 to 30 asks its parent
  // to rebalance.
  underflow = leaf.Count <= kMinItems - 1;
  MarkPageDirty(slot);
  MarkPageDirty(foundSlot);
  return true;
}

bool Delete(Change& c, int32_t page, bool& underflow, int depth) {
  underflow = false;
  if (page == 0) {
    c.Found = false;
    return true;
  }
  PageSlot slot;
  if (!EnterPage(c, page, depth, slot)) return false;
  SearchResult found = SearchPage(PageIn(slot), c.Key, c.N, c.D.AllowDuplicates);
  int32_t child = ChildAt(PageIn(slot), found.R);
  bool childUnderflow = false;
  if (!found.Found) {
    if (!Delete(c, child, childUnderflow, depth + 1)) return false;
    return !childUnderflow || Rebalance(c, page, child, found.R, underflow);
  }
  c.N = PageIn(slot).Items[found.M].DataRef;
  if (child == 0) {
    if (!Log(c, slot)) return false;
    IndexPage& leaf = PageIn(slot);
    RemoveAt(leaf, found.M);
    underflow = leaf.Count <= kMinItems - 1;
    MarkPageDirty(slot);
    return true;
  }
  if (!TakePredecessor(c, child, page, found.M, childUnderflow, depth + 1)) return false;
  return !childUnderflow || Rebalance(c, page, child, found.M - 1, underflow);
}

// An emptied root gives way to its only child; an index that lost its last key gets Root 0.
bool ShrinkRoot(Change& c) {
  PageSlot slot;
  if (!Fetch(c, c.D.Root, slot)) return false;
  // The root alone may hold fewer than 31 items, so an underflow matters here just when nothing is
  // left.
  if (PageIn(slot).Count != 0) return true;
  if (!Log(c, slot)) return false;
  // Taken from the page before it is freed. After a merge of the root's last two children, the
  // surviving page is the left one.
  c.D.Root = PageIn(slot).LeftChild;
  counters.RootShrinks += 1;
  return FreePage(slot);
}

// --- The cursor ---

bool DescendLeftmost(RecordFile& file, int index, IndexDescriptor& d, int32_t child) {
  while (child != 0) {
    if (d.PathDepth >= kKeyPathLevels) return Damaged();
    d.PathDepth += 1;
    // Position 0 means the cursor stands before the page's first item.
    d.KeyPath[d.PathDepth - 1] = KeyPathEntry{child, 0};
    PageSlot slot;
    if (!FetchPage(file, child, index, slot)) return false;
    child = PageIn(slot).LeftChild;
  }
  return true;
}

// Moves the cursor one entry on; PathDepth 0 when there is none.
bool StepCursor(RecordFile& file, int index, IndexDescriptor& d, int32_t& n, std::string& key) {
  PageSlot slot;
  int32_t child = d.Root;
  if (d.PathDepth > 0) {
    const KeyPathEntry& at = d.KeyPath[d.PathDepth - 1];
    if (!FetchPage(file, at.Page, index, slot)) return false;
    child = ChildAt(PageIn(slot), at.Position);
  }
  if (child != 0 || d.PathDepth == 0) {
    if (!DescendLeftmost(file, index, d, child)) return false;
    if (d.PathDepth == 0) return true;
    if (!FetchPage(file, d.KeyPath[d.PathDepth - 1].Page, index, slot)) return false;
  }
  while (d.PathDepth >= 2 && d.KeyPath[d.PathDepth - 1].Position == PageIn(slot).Count) {
    d.PathDepth -= 1;
    if (!FetchPage(file, d.KeyPath[d.PathDepth - 1].Page, index, slot)) return false;
  }
  KeyPathEntry& at = d.KeyPath[d.PathDepth - 1];
  const IndexPage& page = PageIn(slot);
  if (at.Position >= page.Count) {
    d.PathDepth = 0;
    return true;
  }
  at.Position += 1;
  const PageItem& item = page.Items[at.Position];
  // The item's whole key field, then cut: a copy of fixed size is a few vector moves, where one
  // of the key's own length costs a string instruction that dominates a scan.
  key.assign(reinterpret_cast<const char*>(item.Key.data()), item.Key.size());
  key.resize(item.KeyLength);
  n = item.DataRef;
  return true;
}

}  // namespace

// Has to agree with EntryOrder, which sorts the pages by the same rule.
int CompareKeys(std::string_view a, std::string_view b, int32_t ra, int32_t rb, bool duplicates) {
  int c = KeyOrder(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                   reinterpret_cast<const uint8_t*>(b.data()), b.size());
  if (c != 0 || !duplicates || ra == rb) return c;
  return ra < rb ? -1 : 1;
}

// Neither checks the index number nor cuts the key; FindKey does both before it calls. `n` takes
// part in the search where duplicates are allowed and is replaced on a hit.
bool SearchKey(RecordFile& file, int index, int32_t& n, std::string_view key) {
  ClearStatus();
  IndexDescriptor& d = file.Descriptors[index];
  // Stays false until the search is complete, so a failed page fetch leaves no half-built cursor.
  d.PathValid = false;
  d.PathDepth = 0;
  bool found = false;
  int32_t page = d.Root;
  while (page != 0 && !found) {
    if (d.PathDepth >= kKeyPathLevels) return Damaged();
    d.PathDepth += 1;
    KeyPathEntry& level = d.KeyPath[d.PathDepth - 1];
    level.Page = page;
    PageSlot slot;
    if (!FetchPage(file, page, index, slot)) return false;
    const IndexPage& p = PageIn(slot);
    SearchResult r = SearchPage(p, key, n, d.AllowDuplicates);
    int position = r.R;
    if (r.Found) {
      n = p.Items[r.M].DataRef;
      position = r.M;
      found = true;
    } else {
      page = ChildAt(p, r.R);
    }
    level.Position = static_cast<uint8_t>(position);
  }
  // A level at position 0 has no entry before the key, so it is dropped. The path then ends on the
  // last entry smaller than the key, and NextKey delivers the first larger one; an empty path
  // means before the first entry.
  if (!found) {
    while (d.PathDepth > 0 && d.KeyPath[d.PathDepth - 1].Position == 0) d.PathDepth -= 1;
  }
  d.PathValid = true;
  // A miss sets Ok false without an error number, which is how FindKey tells it from a failed
  // read.
  EngineStatus.Ok = found;
  return found;
}

namespace {

// What sets AddKey and DeleteKey apart around the frame they share.
struct KeyChangeKind {
  int16_t indexError;      // the index is out of range
  bool refusesLongKey;     // a key longer than the index's: 10125
  int16_t rolledBackCode;  // the journaled change failed and was undone
  int16_t unchangedError;  // the key was there already (was not there)
  int32_t countStep;       // the index's KeyCount once the key went in (out)
};

// The frame of a key change: the checks, the journaled change around `apply` (which changes the
// tree, answers whether it could, and sets `changed` when the key went in or out), the key count
// and the final status.
template <typename Apply>
void ChangeKey(RecordFile& file, int index, std::string_view key, const KeyChangeKind& kind,
               Apply apply) {
  ClearStatus();
  if (OutOfRange(file, index)) return SetError(kind.indexError);
  IndexDescriptor& d = file.Descriptors[index];
  if (kind.refusesLongKey && key.size() > d.KeyLength) return SetError(kErrKeyTooLong);
  if (!MarkFileInUse(file)) return;
  if (file.JournalMode && !BeginJournaledChange(file, index)) return;
  d.PathValid = false;
  bool changed = false;
  bool ok = apply(d, changed);
  if (ok && changed) {
    d.KeyCount = StepCount(d.KeyCount, kind.countStep);
    d.HeaderDirty = true;
  }
  if (file.JournalMode) {
    if (ok) ok = WriteThrough(file);
    FinishJournaledChange(file, !ok, kind.rolledBackCode);
  }
  if (!ok || !EngineStatus.Ok) return;
  ClearStatus();
  if (!changed) SetError(kind.unchangedError);
}

constexpr KeyChangeKind kAddition{kErrAddKeyIndex, true, kErrAddKeyRolledBack, kErrKeyPresent, 1};
constexpr KeyChangeKind kDeletion{kErrDeleteKeyIndex, false, kErrDeleteKeyRolledBack,
                                  kErrKeyNotPresent, -1};

}  // namespace

void AddKey(RecordFile& file, int index, int32_t n, std::string_view key) {
  key = CutKey(key);
  ChangeKey(file, index, key, kAddition, [&](IndexDescriptor& d, bool& added) {
    Change c{file, index, d, key, n};
    const bool ok = Insert(c, d.Root, -1, 0, 1) && (!c.Carry || GrowRoot(c));
    added = c.Inserted;
    return ok;
  });
}

void DeleteKey(RecordFile& file, int index, int32_t n, std::string_view key) {
  key = CutKey(key);
  ChangeKey(file, index, key, kDeletion, [&](IndexDescriptor& d, bool& deleted) {
    Change c{file, index, d, key, n};
    bool underflow = false;
    bool ok = !file.JournalMode || LogHeaderOnce(file, kNoReusedNumber);
    ok = ok && Delete(c, d.Root, underflow, 1) && (!underflow || ShrinkRoot(c));
    deleted = c.Found;
    return ok;
  });
}

void FindKey(RecordFile& file, int index, int32_t& n, std::string_view key) {
  key = CutKey(key);
  ClearStatus();
  if (OutOfRange(file, index)) return SetError(kErrFindKeyIndex);
  // Where duplicates are allowed, number 0 sorts before the positive record numbers. For "A" with
  // records 5 and 9 the search for ("A", 0) misses, and the NextKey below then delivers record 5.
  // If another key comes back, n holds that entry's number, so n counts only when Ok is true.
  n = 0;
  bool found = SearchKey(file, index, n, key);
  if (!found && file.Descriptors[index].AllowDuplicates && EngineStatus.ErrorCode == 0) {
    std::string work;
    NextKey(file, index, n, work);
    found = EngineStatus.Ok && work == key;
  }
  if (found) return ClearStatus();
  int16_t code = EngineStatus.ErrorCode;
  // A plain miss and codes 10200 to 10299 are answered as key not found; other errors keep their
  // own number.
  if (code == 0 || (code >= 10200 && code <= 10299)) return SetError(kErrKeyNotFound);
  EngineStatus.Ok = false;
}

void NextKey(RecordFile& file, int index, int32_t& n, std::string& key) {
  ClearStatus();
  if (OutOfRange(file, index)) return SetError(kErrNextKeyIndex);
  IndexDescriptor& d = file.Descriptors[index];
  if (!d.PathValid) return SetError(kErrNoCursor);
  // A step that fails leaves the cursor invalid, and the next call is refused until the cursor is
  // set again.
  d.PathValid = false;
  if (!StepCursor(file, index, d, n, key)) return;
  d.PathValid = true;
  // The empty path stays valid at the end, so a further NextKey starts again from the first entry.
  if (d.PathDepth == 0) SetError(kErrNoFurtherKey);
}

void RewindCursor(RecordFile& file, int index) {
  ClearStatus();
  if (OutOfRange(file, index)) return SetError(kErrNextKeyIndex);
  file.Descriptors[index].PathDepth = 0;
  file.Descriptors[index].PathValid = true;
}

const TreeCounters& BTreeCounters() { return counters; }

}  // namespace tx::engine
