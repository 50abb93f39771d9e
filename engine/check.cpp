/*
 * Checks a database file for damage without writing to it, turning each inconsistency into a line
 * of text in a fault list. The data file goes first: its free chain yields a map of free records,
 * and each index is then walked in key order against that map. One TreeWalk carries the state of
 * an index's walk through the recursion, so that key order, leaf depth and totals can be compared
 * across pages. The bool results mean only that the reading went through; damage shows in the
 * fault list, and the check carries on past it.
 */
#include "engine/check.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/btree.h"
#include "engine/error_numbers.h"
#include "engine/index_page.h"
#include "engine/sections.h"
#include "engine/status.h"
#include "platform/little_endian.h"

namespace tx::engine {

namespace {

std::string SectionName(int section) {
  return section == 0 ? "data file" : "index " + std::to_string(section);
}

// The numbers 1..Highest that the section's file really holds: a damaged HighestNumber beyond
// the file's end is reported, and the walks below stay within the file (their time and memory
// grow with this range, never with a number read from a header).
bool NumbersHeld(RecordFile& file, int section, int32_t& highest,
                 std::vector<std::string>& faults) {
  const IndexDescriptor& d = file.Descriptors[section];
  uint32_t size = 0;
  if (!SeekDosFileEnd(FileOf(file, section), size)) return false;
  int64_t unit = section == 0 ? d.Length : file.IndexRowLength;
  // A partly filled last unit does not count, and one unit is deducted: 1000 bytes with a unit of
  // 100 hold the numbers 1..9.
  int64_t held = unit > 0 ? static_cast<int64_t>(size) / unit - 1 : 0;
  // An empty file gives held = -1; the inner max lifts it to 0, because clamp needs an upper bound
  // not below the lower one.
  highest = static_cast<int32_t>(std::clamp<int64_t>(d.HighestNumber, 0, std::max<int64_t>(held, 0)));
  if (d.HighestNumber > highest) {
    faults.push_back(SectionName(section) + ": HighestNumber " + std::to_string(d.HighestNumber) +
                     " beyond the " + std::to_string(highest) + " numbers the file holds");
  }
  return true;
}

// Walks a free chain within 1..highest; `onChain` marks the numbers on it.
bool CheckFreeChain(RecordFile& file, int section, int32_t highest, std::vector<bool>& onChain,
                    std::vector<std::string>& faults) {
  const IndexDescriptor& d = file.Descriptors[section];
  // One element more than highest, so that a number is its own subscript; element 0 stays unused.
  onChain.assign(static_cast<size_t>(highest) + 1, false);
  std::string where = SectionName(section) + ": free chain";
  int32_t count = 0;
  for (int32_t n = d.FirstFree; n != -1;) {
    // Must come before onChain[n], which a number from a damaged link would otherwise overrun.
    if (n < 1 || n > highest) {
      faults.push_back(where + " holds " + std::to_string(n) + ", outside 1.." +
                       std::to_string(highest));
      break;
    }
    if (onChain[n]) {
      faults.push_back(where + " loops back to " + std::to_string(n));
      break;
    }
    // Every pass marks a new number, so the loop ends after at most highest passes whatever the
    // links say.
    onChain[n] = true;
    ++count;
    std::array<uint8_t, 4> link{};
    if (!ReadBlock(FileOf(file, section), PositionOf(file, n, section), link)) return false;
    n = GetI32(link, 0);
  }
  // Also reached after a break, so one broken link can produce two faults: the link itself and the
  // count.
  if (count != d.FreeCount) {
    faults.push_back(where + " holds " + std::to_string(count) + " numbers, FreeCount says " +
                     std::to_string(d.FreeCount));
  }
  return true;
}

// State shared by all pages of one index's walk. Previous is the last entry seen in key order,
// usually on another page than the next one; LeafDepth is 0 until the first leaf sets it.
struct TreeWalk {
  RecordFile& File;
  int Index;
  const std::vector<bool>& FreePages;
  const std::vector<bool>& FreeRecords;
  int32_t RecordsHighest;
  int32_t PagesHighest;
  std::vector<std::string>& Faults;
  std::vector<bool> Reached{};
  std::vector<uint8_t> Section{};
  std::optional<PageItem> Previous{};
  int LeafDepth = 0;
  int32_t Entries = 0;
  int32_t PagesReached = 0;

  void Fault(int32_t page, const std::string& text) {
    Faults.push_back(SectionName(Index) + " page " + std::to_string(page) + ": " + text);
  }
};

bool WalkPage(TreeWalk& w, int32_t page, int depth);

// Decides whether the walk may enter a page, and reports why not. The range test comes first
// because the two maps are subscripted by page number; the depth test bounds the recursion.
bool PageReachable(TreeWalk& w, int32_t page, int depth) {
  if (page < 1 || page > w.PagesHighest) {
    w.Fault(page, "referenced but outside 1.." + std::to_string(w.PagesHighest));
    return false;
  }
  if (w.FreePages[page]) {
    w.Fault(page, "in the tree and on the free chain");
    return false;
  }
  if (w.Reached[page]) {
    w.Fault(page, "reached twice (a loop or a shared page)");
    return false;
  }
  if (depth > kKeyPathLevels) {
    w.Fault(page, "deeper than " + std::to_string(kKeyPathLevels) + " levels");
    return false;
  }
  return true;
}

void CheckEntry(TreeWalk& w, int32_t page, int j, const PageItem& item) {
  const IndexDescriptor& d = w.File.Descriptors[w.Index];
  std::string at = "item " + std::to_string(j);
  // An equal result is a fault too: without duplicates a repeated key is reported whatever its
  // record numbers, with them the same key under records 5 and 7 passes.
  if (w.Previous &&
      CompareKeys(w.Previous->KeyText(), item.KeyText(), w.Previous->DataRef, item.DataRef,
                  d.AllowDuplicates) >= 0) {
    w.Fault(page, at + ": keys out of order");
  }
  // Updated even after a fault, so the next entry is compared with its direct predecessor.
  w.Previous = item;
  w.Entries += 1;
  if (item.DataRef < 1 || item.DataRef > w.RecordsHighest) {
    w.Fault(page, at + ": points at record " + std::to_string(item.DataRef) +
                      ", which does not exist");
  } else if (w.FreeRecords[item.DataRef]) {
    w.Fault(page, at + ": points at free record " + std::to_string(item.DataRef));
  }
}

void CheckShape(TreeWalk& w, int32_t page, const IndexPage& p, int depth) {
  bool isRoot = depth == 1;
  int low = isRoot ? 1 : kMinItems;
  if (p.Count < low) {
    w.Fault(page, std::to_string(p.Count) + " items, fewer than " + std::to_string(low));
  }
  // LeftChild decides whether the page counts as a leaf; every item must then agree, and the first
  // that does not is reported for the whole page.
  bool leaf = p.LeftChild == 0;
  for (int j = 1; j <= p.Count; ++j) {
    if ((p.Items[j].Child == 0) != leaf) {
      w.Fault(page, "item " + std::to_string(j) + ": child pointer unlike its page's");
      break;
    }
  }
  if (!leaf) return;
  // The first leaf reached sets the depth that all later ones are measured against.
  if (w.LeafDepth == 0) w.LeafDepth = depth;
  if (w.LeafDepth != depth) {
    w.Fault(page, "leaf at depth " + std::to_string(depth) + ", other leaves at depth " +
                      std::to_string(w.LeafDepth));
  }
}

bool WalkChild(TreeWalk& w, int32_t child, int depth) {
  if (child == 0) return true;
  return WalkPage(w, child, depth);
}

// Visits the subtree in key order: LeftChild, item 1, its Child, item 2 and so on, which
// CheckEntry's comparison relies on. A page that is refused or cannot be unpacked returns true, so
// its siblings are still checked; only a failed read ends the walk.
bool WalkPage(TreeWalk& w, int32_t page, int depth) {
  if (!PageReachable(w, page, depth)) return true;
  // Marked before descending, so a child pointer back to this page or to an ancestor is caught as
  // a second visit.
  w.Reached[page] = true;
  w.PagesReached += 1;
  const IndexDescriptor& d = w.File.Descriptors[w.Index];
  // All levels share this one buffer and a child's read overwrites it, so the page is unpacked
  // into p before the descent and only p is used afterwards.
  if (!ReadBlock(w.File.IndexFile, PositionOf(w.File, page, w.Index), w.Section)) return false;
  int16_t count = GetI16(w.Section, 0);
  IndexPage p;
  if (!UnpackPage(w.Section, d.KeyLength, p)) {
    w.Fault(page, count < 0 || count > kMaxItems
                      ? "Count " + std::to_string(count) + " outside 0..62"
                      : "a key longer than the key length " + std::to_string(d.KeyLength));
    return true;
  }
  CheckShape(w, page, p, depth);
  if (!WalkChild(w, p.LeftChild, depth + 1)) return false;
  for (int j = 1; j <= p.Count; ++j) {
    CheckEntry(w, page, j, p.Items[j]);
    if (!WalkChild(w, p.Items[j].Child, depth + 1)) return false;
  }
  return true;
}

bool CheckIndex(RecordFile& file, int index, const std::vector<bool>& freeRecords,
                std::vector<std::string>& faults) {
  const IndexDescriptor& d = file.Descriptors[index];
  int32_t highest = 0;
  std::vector<bool> freePages;
  if (!NumbersHeld(file, index, highest, faults)) return false;
  if (!CheckFreeChain(file, index, highest, freePages, faults)) return false;
  // The free map has one element more than there are records, hence the - 1.
  int32_t recordsHighest = static_cast<int32_t>(freeRecords.size()) - 1;
  TreeWalk w{file, index, freePages, freeRecords, recordsHighest, highest, faults};
  w.Reached.assign(freePages.size(), false);
  w.Section.resize(static_cast<size_t>(d.Length));
  if (d.Root != 0 && !WalkPage(w, d.Root, 1)) return false;
  std::string name = SectionName(index);
  // Entries below a refused or unreadable page are not counted, so a single bad pointer can show
  // up here and among the lost pages as well.
  if (w.Entries != d.KeyCount) {
    faults.push_back(name + ": " + std::to_string(w.Entries) + " entries in the tree, KeyCount says " +
                     std::to_string(d.KeyCount));
  }
  int32_t onChain = 0;
  for (bool free : freePages) onChain += free ? 1 : 0;
  // PageReachable refuses pages on the free chain, so none is subtracted twice: of 10 pages with 2
  // on the chain and 7 reached, 1 is lost.
  int32_t lost = highest - onChain - w.PagesReached;
  if (lost > 0) {
    faults.push_back(name + ": " + std::to_string(lost) +
                     " pages neither in the tree nor on the free chain");
  }
  return true;
}

// The data file's length against HighestNumber is NumbersHeld's part.
void CheckRecordLength(const RecordFile& file, std::vector<std::string>& faults) {
  const IndexDescriptor& d = file.Descriptors[0];
  if (d.Length < static_cast<int32_t>(kDataHeaderSize)) {
    faults.push_back("data file: record length " + std::to_string(d.Length) + " below 21");
  }
}

}  // namespace

// Appends to faults without emptying it first. True means the check ran to its end, even if it
// found damage; on false the faults found so far remain in the list, and the closing ClearStatus
// is not run.
bool CheckDatabase(RecordFile& file, std::vector<std::string>& faults) {
  ClearStatus();
  // A bad length does not stop the check: NumbersHeld takes a length of 0 or less as holding no
  // numbers.
  CheckRecordLength(file, faults);
  int32_t highest = 0;
  std::vector<bool> freeRecords;
  if (!NumbersHeld(file, 0, highest, faults)) return false;
  // Has to precede the index checks, since every index entry is looked up in freeRecords.
  if (!CheckFreeChain(file, 0, highest, freeRecords, faults)) return false;
  for (int i = 1; i <= file.IndexCount; ++i) {
    if (!CheckIndex(file, i, freeRecords, faults)) return false;
  }
  ClearStatus();
  return true;
}

}  // namespace tx::engine
