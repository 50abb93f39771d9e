// Byte strings as txdb reads and writes them: two hexadecimal digits a byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tx::txdb {

std::string ToHex(std::span<const uint8_t> bytes);
inline std::string ToHex(std::string_view text) {
  return ToHex({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}
// False when the text is not an even number of hexadecimal digits.
bool FromHex(std::string_view text, std::vector<uint8_t>& bytes);

}  // namespace tx::txdb
