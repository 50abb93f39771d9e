/*
 * Builds a data file and an index file in memory, byte by byte, and writes them out without using
 * the engine. Both buffers start as zeros, so only fields with another value are set; InUse and
 * the data file's FreeCount stay 0. Pages are numbered from 1: the root, the leaves 2 to 64, then
 * the free pages.
 */
#include "tests/engine/full_tree.h"

#include <algorithm>
#include <fstream>

#include "tests/engine/file_bytes.h"

namespace tx::engine {

// 256 becomes 00 00 01 00 and sorts after 255, 00 00 00 FF.
std::string Key4(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

void Put32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  std::vector<uint8_t> le = LE32(value);
  std::copy(le.begin(), le.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
}

void WriteFullTwoLevelDatabase(const std::string& base) {
  constexpr int kLeaves = 63, kItems = 62, kRecordLength = 24;
  // 63 leaves of 62 keys and 62 in the root: 3906 + 62 = 3968.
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
  // Writes item j of a page: the record number, the child page, the key length and the key, in the
  // 13 bytes that kItemSize allows.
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
    // Each leaf and the root key after it take 63 numbers. Leaf 1 holds g 63 to 124, and root item
    // 1 holds 125 with the next leaf as its child.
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

}  // namespace tx::engine
