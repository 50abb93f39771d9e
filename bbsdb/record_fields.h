// Fields of the board's records at fixed offsets: the frame's little-endian integers and
// length-prefixed texts, and the signed 32-bit fields of the user and file records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "frame/record_fields.h"

namespace tx::bbsdb {

using frame::GetText;
using frame::GetU16;
using frame::PutText;
using frame::PutU16;

using tx::GetI32;
using tx::PutI32;

// The first `length` characters of `text` (all of it when shorter).
inline std::string_view Cut(std::string_view text, std::size_t length) {
  return text.substr(0, std::min(text.size(), length));
}

}  // namespace tx::bbsdb
