// An index page: packed on disk, unpacked into fixed item slots in memory.
//
// Page on disk (the section of page n: byte n x IndexRowLength + SectionOffset of the index file):
//   offset 0  2  Count      items, 0..62 (signed)
//   offset 2  4  LeftChild  page of the keys below item 1; 0 in a leaf
//   offset 6     items      item j (1-based) at 6 + (j - 1) x (KeyLength + 9)
// Item on disk, KeyLength + 9 bytes:
//   offset 0  4  DataRef    record number in the data file
//   offset 4  4  Child      page of the keys between this item and the next; 0 in a leaf
//   offset 8  1  key length 0..KeyLength
//   offset 9     key bytes  KeyLength bytes; those beyond the key length are undefined
// Only the first 6 + Count x (KeyLength + 9) bytes are written; the rest of the section keeps
// whatever was there. In memory every item slot has room for a 30-character key, so item j sits
// at the same place whatever the key length.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/record_file.h"

namespace tx::engine {

inline constexpr int kMinItems = 31;

struct PageItem {
  int32_t DataRef = 0;
  int32_t Child = 0;
  uint8_t KeyLength = 0;
  std::array<uint8_t, kMaxKeyLength> Key{};

  std::string_view KeyText() const {
    return {reinterpret_cast<const char*>(Key.data()), KeyLength};
  }
};

struct IndexPage {
  int16_t Count = 0;
  int32_t LeftChild = 0;
  // Items[1..62]; Items[0] is never used, so the numbering is that of the page on disk.
  std::array<PageItem, kMaxItems + 1> Items{};
};

// Bytes of a page with `count` items as it is written.
inline uint32_t PackedSize(int count, int keyLength) {
  return kPageHeaderSize + static_cast<uint32_t>(count) * ItemSize(keyLength);
}

// A key cut to `maxLength` bytes, as an item holds it.
PageItem MakeItem(std::string_view key, int32_t dataRef, int32_t child);

// Packs the page's items for an index of `keyLength`; returns the bytes to write.
std::span<const uint8_t> PackPage(const IndexPage& page, int keyLength,
                                  std::span<uint8_t> buffer);
// Unpacks a section read from the file. False (page untouched) when the Count lies outside
// 0..62 or an item's key is longer than `keyLength`: a damaged page is never unpacked.
bool UnpackPage(std::span<const uint8_t> section, int keyLength, IndexPage& page);

}  // namespace tx::engine
