/*
 * Converts index pages between packed section bytes and the fixed slots in memory, where packing
 * and unpacking must use the same key length, at most kMaxKeyLength, because every item offset
 * follows from it.
 */
#include "engine/index_page.h"

#include <algorithm>

#include "platform/little_endian.h"

namespace tx::engine {

PageItem MakeItem(std::string_view key, int32_t dataRef, int32_t child) {
  PageItem item;
  item.DataRef = dataRef;
  item.Child = child;
  // The minimum is taken before the cast, so a key of 300 bytes is cut to 30 instead of its length
  // wrapping to 44.
  item.KeyLength = static_cast<uint8_t>(std::min<size_t>(key.size(), kMaxKeyLength));
  std::copy_n(key.begin(), item.KeyLength, item.Key.begin());
  return item;
}

std::span<const uint8_t> PackPage(const IndexPage& page, int keyLength,
                                  std::span<uint8_t> buffer) {
  const uint32_t itemSize = ItemSize(keyLength);
  PutI16(buffer, 0, page.Count);
  PutI32(buffer, 2, page.LeftChild);
  for (int j = 1; j <= page.Count; ++j) {
    const PageItem& item = page.Items[j];
    size_t at = kPageHeaderSize + (j - 1) * itemSize;
    PutI32(buffer, at, item.DataRef);
    PutI32(buffer, at + 4, item.Child);
    buffer[at + 8] = item.KeyLength;
    std::copy_n(item.Key.begin(), keyLength, buffer.begin() + at + 9);
  }
  return buffer.first(PackedSize(page.Count, keyLength));
}

bool UnpackPage(std::span<const uint8_t> section, int keyLength, IndexPage& page) {
  const uint32_t itemSize = ItemSize(keyLength);
  int16_t count = GetI16(section, 0);
  if (count < 0 || count > kMaxItems) return false;
  // Every length is checked before the page is first written, hence two loops. With key length 10,
  // item 2's length byte is at 6 + 19 + 8 = 33.
  for (int j = 1; j <= count; ++j) {
    if (section[kPageHeaderSize + (j - 1) * itemSize + 8] > keyLength) return false;
  }
  // Slots past the new count keep their former contents.
  page.Count = count;
  page.LeftChild = GetI32(section, 2);
  for (int j = 1; j <= count; ++j) {
    PageItem& item = page.Items[j];
    size_t at = kPageHeaderSize + (j - 1) * itemSize;
    item.DataRef = GetI32(section, at);
    item.Child = GetI32(section, at + 4);
    item.KeyLength = section[at + 8];
    std::copy_n(section.begin() + at + 9, keyLength, item.Key.begin());
  }
  return true;
}

}  // namespace tx::engine
