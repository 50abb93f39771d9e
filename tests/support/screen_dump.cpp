/*
 * Turns a screen dump into a ScreenDump and accepts no departure from the format. ReadScreenDump
 * loads the file and Parse takes its lines in order, handing each to a row decoder that makes one
 * byte per cell and refuses any other width. The first mismatch records a test failure and leaves
 * `valid` false.
 */
#include "tests/support/screen_dump.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/cp437.h"

namespace tx::testing {

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

// Decodes one UTF-8 sequence at `at`; false when the bytes are not UTF-8.
bool NextCodePoint(const std::string& line, size_t& at, char32_t& codePoint) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(line[i]); };
  uint8_t lead = byte(at);
  // Stays -1 for a byte that cannot lead a sequence, such as a stray continuation byte 0x80.
  int extra = -1;
  if (lead < 0x80) extra = 0;
  else if ((lead >> 5) == 0x06) extra = 1;
  else if ((lead >> 4) == 0x0E) extra = 2;
  else if ((lead >> 3) == 0x1E) extra = 3;
  if (extra < 0 || at + extra + 1 > line.size()) return false;
  // The mask keeps the lead byte's payload bits. For E2 95 90 `extra` is 2 and the mask 0x0F,
  // which leaves 0x2; the loop then gives 0x95 and 0x2550.
  codePoint = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  at += extra + 1;
  return true;
}

bool DecodeTextRow(const std::string& line, std::string& row) {
  row.clear();
  for (size_t at = 0; at < line.size();) {
    char32_t codePoint;
    uint8_t character;
    if (!NextCodePoint(line, at, codePoint) ||
        !tx::platform::Cp437OfUnicode(codePoint, character)) {
      return false;
    }
    row += static_cast<char>(character);
  }
  // Counts cells and not the bytes of the line: 80 characters of three UTF-8 bytes each fit,
  // though the line is 240 bytes long.
  return row.size() == kColumns;
}

bool DecodeAttributeRow(const std::string& line, std::string& row) {
  row.clear();
  for (char digit : line) {
    if (digit >= '0' && digit <= '9') row += static_cast<char>(digit - '0');
    else if (digit >= 'a' && digit <= 'f') row += static_cast<char>(digit - 'a' + 10);
    else if (digit >= 'A' && digit <= 'F') row += static_cast<char>(digit - 'A' + 10);
    else return false;
  }
  return row.size() == kColumns;
}

bool Malformed(const std::string& path, const std::string& why) {
  ADD_FAILURE() << "screen dump " << path << ": " << why;
  return false;
}

bool Parse(const std::string& path, const std::string& content, ScreenDump& dump) {
  // A file that could not be opened arrives as empty content. The last line feed is checked here
  // because getline also accepts a line cut off before it.
  if (content.empty() || content.back() != '\n') return Malformed(path, "missing or unterminated");
  std::istringstream lines(content);
  std::string line;
  for (int row = 0; row < kRows; ++row) {
    if (!std::getline(lines, line) || !DecodeTextRow(line, dump.text[row])) {
      return Malformed(path, "bad text row " + std::to_string(row + 1));
    }
  }
  if (!std::getline(lines, line) || line != std::string(kColumns, '-')) {
    return Malformed(path, "no rule line after row 25");
  }
  for (int row = 0; row < kRows; ++row) {
    if (!std::getline(lines, line) || !DecodeAttributeRow(line, dump.attributes[row])) {
      return Malformed(path, "bad attribute row " + std::to_string(row + 1));
    }
  }
  if (lines.peek() != std::char_traits<char>::eof()) return Malformed(path, "trailing data");
  return true;
}

}  // namespace

std::string ScreenDump::TextAt(int row, int column, int length) const {
  // A row outside 1 to 25 throws from at(), while a column outside 1 to 80 gives an empty string.
  const std::string& line = text.at(row - 1);
  if (column < 1 || column > kColumns) return {};
  // substr stops at the row's end: column 78 with length 10 gives 3 bytes.
  return line.substr(column - 1, length);
}

int ScreenDump::AttributeAt(int row, int column) const {
  return attributes.at(row - 1).at(column - 1);
}

ScreenDump ReadScreenDump(const std::string& path) {
  ScreenDump dump;
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  dump.valid = Parse(path, content.str(), dump);
  return dump;
}

}  // namespace tx::testing
