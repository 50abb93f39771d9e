#include "tests/callers/terminal_code_page.h"

#include <cstdint>

#include "platform/cp437.h"

namespace tx::testing {
namespace {

// The length of the UTF-8 sequence `lead` begins; 0 for a byte that begins none.
size_t SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// The code point of a whole sequence; false when a byte after the lead is no continuation.
bool CodePoint(std::string_view sequence, char32_t& codePoint) {
  const auto lead = static_cast<uint8_t>(sequence[0]);
  codePoint = sequence.size() == 1 ? lead : lead & (0x7F >> sequence.size());
  for (size_t i = 1; i < sequence.size(); ++i) {
    const auto next = static_cast<uint8_t>(sequence[i]);
    if ((next & 0xC0) != 0x80) return false;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return true;
}

}  // namespace

std::string Cp437ShownAsUtf8(std::string_view sent) {
  std::string shown;
  for (char c : sent) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      shown += c;
    } else {
      platform::AppendUtf8(platform::UnicodeOfCp437(byte), shown);
    }
  }
  return shown;
}

std::string KeysAsCp437(Utf8Keys& keys, std::string_view typed) {
  std::string bytes = keys.pending + std::string(typed);
  std::string cp437;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t length = SequenceLength(static_cast<uint8_t>(bytes[at]));
    if (length == 0) {
      ++at;
      continue;
    }
    if (at + length > bytes.size()) break;
    char32_t codePoint = 0;
    uint8_t key = 0;
    if (!CodePoint(std::string_view(bytes).substr(at, length), codePoint)) {
      ++at;  // a broken sequence: its lead gives no key, the rest is looked at again
      continue;
    }
    if (codePoint < 0x80) {
      cp437 += static_cast<char>(codePoint);
    } else if (platform::Cp437OfUnicode(codePoint, key)) {
      cp437 += static_cast<char>(key);
    }
    at += length;
  }
  keys.pending = bytes.substr(at);
  return cp437;
}

}  // namespace tx::testing
