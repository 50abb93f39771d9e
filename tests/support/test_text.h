// Texts the tests read back from the tools: lines, and byte strings in hexadecimal. Written
// here on their own, never through the tools' own helpers, so a fault there cannot cancel out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tx::testing {

// The lines of `text`, without their line feeds.
std::vector<std::string> LinesOf(const std::string& text);
// Two upper-case hexadecimal digits a byte.
std::string HexOf(std::string_view bytes);
// The bytes of pairs of hexadecimal digits; an odd last digit is ignored.
std::vector<uint8_t> BytesOfHex(std::string_view hex);

}  // namespace tx::testing
