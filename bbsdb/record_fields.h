// Fields of the board's records at fixed offsets: the frame's little-endian integers and
// length-prefixed texts, and the signed 32-bit fields of the user and file records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/record_fields.h"

namespace tx::bbsdb {

using frame::GetText;
using frame::GetU16;
using frame::PutText;
using frame::PutU16;

inline int32_t GetI32(std::span<const uint8_t> record, std::size_t offset) {
  return static_cast<int32_t>(frame::GetU32(record, offset));
}

inline void PutI32(std::span<uint8_t> record, std::size_t offset, int32_t value) {
  frame::PutU32(record, offset, static_cast<uint32_t>(value));
}

}  // namespace tx::bbsdb
