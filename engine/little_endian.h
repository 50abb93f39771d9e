// Little-endian fields of the engine's files, read and written at named offsets.
#pragma once

#include <cstdint>
#include <span>

namespace tx::engine {

// Joins the two bytes low byte first; the cast restores the sign, so FE FF gives -2. The caller
// must ensure that offset + 1 lies inside the span.
inline int16_t GetI16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline int32_t GetI32(std::span<const uint8_t> bytes, size_t offset) {
  // Widened before shifting, because a byte of 128 or more shifted by 24 would overflow a signed
  // int.
  uint32_t value = static_cast<uint32_t>(bytes[offset]) |
                   static_cast<uint32_t>(bytes[offset + 1]) << 8 |
                   static_cast<uint32_t>(bytes[offset + 2]) << 16 |
                   static_cast<uint32_t>(bytes[offset + 3]) << 24;
  return static_cast<int32_t>(value);
}

// Stores the low byte first: 2000 (0x07D0) becomes D0 07.
inline void PutI16(std::span<uint8_t> bytes, size_t offset, int16_t value) {
  auto v = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<uint8_t>(v);
  bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutI32(std::span<uint8_t> bytes, size_t offset, int32_t value) {
  // Unsigned keeps the two's complement bits, so -2 is written as FE FF FF FF and GetI32 returns
  // it unchanged.
  auto v = static_cast<uint32_t>(value);
  bytes[offset] = static_cast<uint8_t>(v);
  bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
  bytes[offset + 2] = static_cast<uint8_t>(v >> 16);
  bytes[offset + 3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace tx::engine
