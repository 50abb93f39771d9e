// Little-endian fields at named offsets, the DOS machine's byte order: the one set of helpers for
// the engine's files and the board's records alike, below both. In namespace tx, so that every
// folder calls them by their names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tx {

inline uint16_t GetU16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline uint32_t GetU32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

inline void PutU16(std::span<uint8_t> bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline int16_t GetI16(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<int16_t>(GetU16(bytes, offset));
}

inline int32_t GetI32(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<int32_t>(GetU32(bytes, offset));
}

inline void PutI16(std::span<uint8_t> bytes, size_t offset, int16_t value) {
  PutU16(bytes, offset, static_cast<uint16_t>(value));
}

inline void PutI32(std::span<uint8_t> bytes, size_t offset, int32_t value) {
  PutU32(bytes, offset, static_cast<uint32_t>(value));
}

}  // namespace tx
