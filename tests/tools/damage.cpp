/*
 * Finds places in the raw bytes of a data file and its index file and changes them so that the
 * structure no longer holds together. ReadDamageLayout turns the headers into offsets, PageAt and
 * Descend lead to a page, and Put16 and Put32 overwrite fields in memory, lowest byte first. The
 * layout is a snapshot that no damage updates, so read it from intact bytes of the same database.
 */
#include "tests/tools/damage.h"

#include <algorithm>

#include "engine/index_page.h"
#include "tests/engine/file_bytes.h"

namespace tx::testing {

using engine::ReadLE32;

namespace {


// Undoes page size = 6 + 62 * (key length + 9): 812 gives 806 / 62 - 9 = 4.
int32_t KeyLengthOfPageSize(int32_t pageSize) { return (pageSize - 6) / 62 - 9; }

}  // namespace

DamageLayout ReadDamageLayout(const Bytes& dat, const Bytes& ix) {
  DamageLayout layout;
  layout.recordLength = ReadLE32(dat, 12);
  layout.firstFreeRecord = ReadLE32(dat, 0);
  int indexes = dat[16];
  // The indexes lie side by side in each row of the file, their headers in row 0, so each page
  // size gives the next section's offset. Key lengths 4, 12 and 30 mean pages of 812, 1308 and
  // 2424 bytes, sections at 0, 812 and 2120, and rows of 4544.
  for (int i = 1, offset = 0; i <= indexes; ++i) {
    int32_t pageSize = ReadLE32(ix, static_cast<size_t>(offset) + 12);
    layout.keyLength.push_back(KeyLengthOfPageSize(pageSize));
    layout.sectionOffset.push_back(offset);
    layout.root.push_back(ReadLE32(ix, static_cast<size_t>(offset) + 16));
    layout.firstFreePage.push_back(ReadLE32(ix, static_cast<size_t>(offset)));
    offset += pageSize;
    layout.rowLength = offset;
  }
  return layout;
}

void Put16(Bytes& bytes, size_t at, int16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}

void Put32(Bytes& bytes, size_t at, int32_t value) {
  Bytes le = engine::LE32(value);
  std::copy(le.begin(), le.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
}

int32_t PageAt(const DamageLayout& layout, int index, int32_t page) {
  return page * layout.rowLength + layout.sectionOffset[index];
}

int32_t Descend(const DamageLayout& layout, const Bytes& ix, int index, int levels) {
  int32_t page = layout.root[index];
  for (int level = 0; level < levels; ++level) {
    int32_t child = ReadLE32(ix, static_cast<size_t>(PageAt(layout, index, page)) + 2);
    if (child == 0) break;
    page = child;
  }
  return page;
}

// Counts the root as level 1. The tree must be intact, because only a LeftChild of 0 ends the
// walk.
int Levels(const DamageLayout& layout, const Bytes& ix, int index) {
  int levels = 1;
  for (int32_t page = layout.root[index]; ReadLE32(ix, PageAt(layout, index, page) + 2) != 0;
       ++levels) {
    page = ReadLE32(ix, static_cast<size_t>(PageAt(layout, index, page)) + 2);
  }
  return levels;
}

void DamageFreeChainLoop(const DamageLayout& layout, std::mt19937& rng, Bytes& dat, Bytes& ix) {
  int section = static_cast<int>(rng() % static_cast<uint32_t>(layout.indexes() + 1));
  auto positionOf = [&](int32_t n) -> size_t {
    return section == 0 ? static_cast<size_t>(n) * layout.recordLength
                        : static_cast<size_t>(PageAt(layout, section, n));
  };
  Bytes& bytes = section == 0 ? dat : ix;
  int32_t first = section == 0 ? layout.firstFreeRecord : layout.firstFreePage[section];
  if (first == -1) return DamageFreeChainLoop(layout, rng, dat, ix);  // a section without one
  int32_t last = first;
  if (rng() % 2 == 0) {
    for (int32_t next = ReadLE32(bytes, positionOf(last)); next != -1;
         next = ReadLE32(bytes, positionOf(last))) {
      last = next;
    }
  }
  // A chain 9, 4, 7 gets 7 pointing back at 9, or 9 at itself when the walk above was skipped.
  Put32(bytes, positionOf(last), first);
}

void DamageChildLoop(const DamageLayout& layout, std::mt19937& rng, Bytes& ix) {
  int index = static_cast<int>(rng() % static_cast<uint32_t>(layout.indexes())) + 1;
  int32_t root = layout.root[index];
  int32_t inner = Descend(layout, ix, index, 1);
  size_t at = static_cast<size_t>(PageAt(layout, index, rng() % 2 == 0 ? root : inner));
  int16_t count = static_cast<int16_t>(ix[at] | ix[at + 1] << 8);
  size_t itemSize = static_cast<size_t>(layout.keyLength[index]) + 9;
  // The LeftChild or an item's Child.
  int j = static_cast<int>(rng() % static_cast<uint32_t>(count + 1));
  // Child sits 4 bytes into an item: with key length 4 an item takes 13 bytes, so item 3 has its
  // Child at + 6 + 26 + 4.
  size_t child = j == 0 ? at + 2 : at + engine::kPageHeaderSize + (j - 1) * itemSize + 4;
  int32_t target = 0;
  switch (rng() % 3) {
    case 0: target = root; break;  // an ancestor
    case 1:
      target = static_cast<int32_t>((at - layout.sectionOffset[index]) / layout.rowLength);
      break;                                        // itself
    default: target = ReadLE32(ix, at + 2); break;  // a shared page
  }
  // The target may equal what is stored, as when j is 0 and the shared page is drawn; the root
  // then makes a real change.
  if (target == ReadLE32(ix, child)) target = root;
  Put32(ix, child, target);
}

void DamageKeyOrder(const DamageLayout& layout, std::mt19937& rng, Bytes& ix) {
  int index = static_cast<int>(rng() % static_cast<uint32_t>(layout.indexes())) + 1;
  // On a leaf the swap moves no subtrees, so only the order breaks. The leaf needs at least two
  // items.
  size_t at = static_cast<size_t>(PageAt(layout, index, Descend(layout, ix, index, 8)));
  size_t itemSize = static_cast<size_t>(layout.keyLength[index]) + 9;
  size_t first = at + engine::kPageHeaderSize;  // items 1 and 2 change places
  std::swap_ranges(ix.begin() + first, ix.begin() + first + itemSize,
                   ix.begin() + first + itemSize);
}

void DamageWrongCount(const DamageLayout& layout, std::mt19937& rng, Bytes& dat, Bytes& ix) {
  int index = static_cast<int>(rng() % static_cast<uint32_t>(layout.indexes())) + 1;
  size_t header = static_cast<size_t>(layout.sectionOffset[index]);
  switch (rng() % 4) {
    case 0: Put32(ix, header + 22, ReadLE32(ix, header + 22) + (rng() % 2 == 0 ? 1 : -1)); break;
    case 1: Put32(ix, header + 4, ReadLE32(ix, header + 4) + 1); break;
    case 2: Put32(dat, 4, ReadLE32(dat, 4) - 1); break;
    default: {
      // Negative counts and those from 63 up fit no page, which has room for 62 items.
      static constexpr int16_t kCounts[] = {-1, 0, 29, 30, 63, 200, INT16_MAX, INT16_MIN};
      size_t page = static_cast<size_t>(PageAt(layout, index, Descend(layout, ix, index, 1 + rng() % 8)));
      Put16(ix, page, kCounts[rng() % std::size(kCounts)]);
    }
  }
}

void DamageLostPages(const DamageLayout& layout, std::mt19937& rng, Bytes& ix) {
  std::vector<int> withFreePages;
  for (int i = 1; i <= layout.indexes(); ++i) {
    if (layout.firstFreePage[i] != -1) withFreePages.push_back(i);
  }
  int index = withFreePages[rng() % withFreePages.size()];
  size_t header = static_cast<size_t>(layout.sectionOffset[index]);
  // Chain start and count change together, so the header still agrees with itself.
  Put32(ix, header, -1);
  Put32(ix, header + 4, 0);
}

void DamageFreeRecordKeepingKeys(const DamageLayout& layout, int32_t n, Bytes& dat) {
  // The old first number must be read before it is overwritten: with chain 9, 4 and n = 5, record
  // 5 links to 9 and the header to 5. The link also replaces the 0 that marks a record in use.
  Put32(dat, static_cast<size_t>(n) * layout.recordLength, ReadLE32(dat, 0));
  Put32(dat, 0, n);
  Put32(dat, 4, ReadLE32(dat, 4) + 1);
}

}  // namespace tx::testing
