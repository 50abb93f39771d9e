// The B-tree indexes of a database: key order, search, the cursor, insertion and deletion.
//
// Each index is a B-tree of pages (index_page.h) in its section of the index file, reached only
// through the page buffer. Tree shape, kept by every operation:
//   1. The root holds 1..62 items (Root = 0 when the index is empty); every other page 31..62.
//   2. All leaves are at the same depth.
//   3. Within a page the items ascend in key order; LeftChild's subtree holds the keys below
//      item 1, item j's Child subtree the keys between item j and item j + 1.
// Key order: bytes compared unsigned up to the shorter length, then the shorter key first; equal
// keys are ordered by record number in an index with duplicates and are one entry otherwise.
// A full page first shifts items into a neighbour with room; only when there is none does it
// split 31 + 1 + 31. A page that drops to 30 items borrows from a neighbour with 32 or more, else
// merges with it into 62. The tree grows and shrinks only at the root.
// The cursor (KeyPath) is set by FindKey and moved by NextKey; AddKey and DeleteKey invalidate
// it. Key arguments are cut to 30 characters first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/record_file.h"

namespace tx::engine {

// Negative, zero or positive as (a, ra) sorts before, equal to or after (b, rb).
int CompareKeys(std::string_view a, std::string_view b, int32_t ra, int32_t rb, bool duplicates);

// Descends to the first entry not smaller than (key, n) and sets the cursor there (on the found
// entry, else after the largest entry below). True when found (n := its record number); false
// with ErrorCode 0 when not found.
bool SearchKey(RecordFile& file, int index, int32_t& n, std::string_view key);

// Errors: 10178 index out of range, 10125 key longer than KeyLength, 10230 already present.
void AddKey(RecordFile& file, int index, int32_t n, std::string_view key);
// Errors: 10179 index out of range, 10220 not present. Without duplicates the key's entry goes
// whatever record number is passed.
void DeleteKey(RecordFile& file, int index, int32_t n, std::string_view key);
// The entry of the key (with duplicates: its smallest record number). Errors: 10174, 10200.
void FindKey(RecordFile& file, int index, int32_t& n, std::string_view key);
// The entry after the cursor. Errors: 10172, 10255 no valid cursor, 10250 no further entry
// (the cursor then stands before the first entry).
void NextKey(RecordFile& file, int index, int32_t& n, std::string& key);
// The cursor stands before the first entry: the next NextKey returns it.
void RewindCursor(RecordFile& file, int index);

// Diagnostics: how often each reshaping step ran since the start of the process.
struct TreeCounters {
  uint64_t FirstPages = 0;   // a page created for an empty index
  uint64_t Shifts = 0;       // a full page shifted items into a neighbour
  uint64_t Splits = 0;       // 31 + 1 + 31
  uint64_t RootGrowths = 0;  // a new root above a split one
  uint64_t Borrows = 0;
  uint64_t Merges = 0;
  uint64_t RootShrinks = 0;  // an emptied root gave way to its only child (or to none)
};
const TreeCounters& BTreeCounters();

}  // namespace tx::engine
