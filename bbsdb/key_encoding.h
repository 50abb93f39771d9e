// The building blocks of every index key of ALLUSERS and ALLFILES.
//
// The board builds the same keys when it reads and writes these databases, so each block is fixed
// to the byte. A key is a byte string of 0 to 30 bytes, compared byte by byte as unsigned values
// (a prefix orders first); the empty key is never stored.
//
//   WordKey(v)         2 bytes: high byte, low byte (orders as unsigned 16-bit).
//   LongKey(v)         4 bytes: v with bit 31 inverted, most significant byte first (orders as
//                      signed 32-bit).
//   PadText(t, c, n)   t extended on the right with c up to n characters; longer t unchanged.
//   PackedTextKey(t,n) n bytes: each character as a 6-bit code, most significant bit first;
//                      "!".."_" are c - 0x20, "a".."z" the code of their capital, all else 0.
//                      Bits that do not fit are dropped; a short text leaves zero bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tx::bbsdb {

// A key's bytes (its length is the string's size).
using Key = std::string;

inline constexpr std::size_t kMaxKeyLength = 30;

Key WordKey(uint16_t value);
Key LongKey(int32_t value);
std::string PadText(std::string_view text, char fill, std::size_t length);
Key PackedTextKey(std::string_view text, std::size_t length);

}  // namespace tx::bbsdb
