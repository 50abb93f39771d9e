// Fields of the board's configuration records at fixed offsets: little-endian integers, and texts
// held as a length byte followed by their characters.
//
// A text never reads or writes past its room: a length byte larger than the room is cut to it on
// reading, and a text longer than the room is cut on writing (never refused). Bytes after a text's
// characters are not significant and are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/little_endian.h"

namespace tx::frame {

using tx::GetU16;
using tx::GetU32;
using tx::PutU16;
using tx::PutU32;

// The text whose length byte is at `offset`, in a room of `maxLength` characters after it.
inline std::string GetText(std::span<const uint8_t> record, std::size_t offset,
                           std::size_t maxLength) {
  std::size_t length = record[offset];
  if (length > maxLength) length = maxLength;
  const auto* first = reinterpret_cast<const char*>(record.data() + offset + 1);
  return std::string(first, length);
}

// Writes `text`, cut to `maxLength` characters, with its length byte at `offset`. A field that
// already reads as `text` is left as it is, so a write-back keeps a length byte beyond the room.
inline void PutText(std::span<uint8_t> record, std::size_t offset, std::size_t maxLength,
                    std::string_view text) {
  if (text.size() > maxLength) text = text.substr(0, maxLength);
  if (GetText(record, offset, maxLength) == text) return;
  record[offset] = static_cast<uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    record[offset + 1 + i] = static_cast<uint8_t>(text[i]);
  }
}

}  // namespace tx::frame
