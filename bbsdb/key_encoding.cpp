/*
 * Turns numbers and text into byte strings of set width that callers join into one index key.
 */
#include "bbsdb/key_encoding.h"

namespace tx::bbsdb {

namespace {

uint8_t PackCode(uint8_t c) {
  if (c >= 0x21 && c <= 0x5F) return c - 0x20;
  if (c >= 0x61 && c <= 0x7A) return c - 0x40;
  return 0;
}

}  // namespace

Key WordKey(uint16_t value) {
  return Key{static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}

Key LongKey(int32_t value) {
  // Flipping the sign bit sorts negatives first: -1 gives 7F FF FF FF, 0 gives 80 00 00 00.
  const uint32_t flipped = static_cast<uint32_t>(value) ^ 0x80000000u;
  Key key(4, '\0');
  for (int i = 0; i < 4; ++i) key[i] = static_cast<char>(flipped >> (24 - 8 * i));
  return key;
}

std::string PadText(std::string_view text, char fill, std::size_t length) {
  std::string padded(text);
  if (padded.size() < length) padded.resize(length, fill);
  return padded;
}

Key PackedTextKey(std::string_view text, std::size_t length) {
  Key key(length, '\0');
  const std::size_t bitCount = 8 * length;
  std::size_t bit = 0;
  for (char c : text) {
    const uint8_t code = PackCode(static_cast<uint8_t>(c));
    // The bit bound can stop inside a character: 9 bytes hold 12 whole codes, 8 bytes end 4 bits
    // into the 11th.
    for (int b = 5; b >= 0 && bit < bitCount; --b, ++bit) {
      if ((code >> b) & 1) key[bit / 8] = static_cast<char>(key[bit / 8] | (0x80 >> (bit % 8)));
    }
    if (bit >= bitCount) break;
  }
  return key;
}

}  // namespace tx::bbsdb
