// Code page 437, the PC's character set, shown on the host as Unicode (UTF-8).
//
// Every byte has a glyph, the control range 1..31 and 127 included (☺, ◙, ⌂, ...), so a cell
// never turns into a line break or an escape on the host. Byte 0 shows as a blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tx::platform {

// The Unicode code point that shows `character`.
char32_t UnicodeOfCp437(uint8_t character);
// The CP437 byte shown by `codePoint`; false when the code page has none.
bool Cp437OfUnicode(char32_t codePoint, uint8_t& character);

// `text` (CP437) as UTF-8.
std::string Cp437ToUtf8(std::string_view text);
// Appends the UTF-8 encoding of `codePoint`.
void AppendUtf8(char32_t codePoint, std::string& out);

}  // namespace tx::platform
