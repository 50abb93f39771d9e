#include "frame/node_environment.h"

#include <cstdio>

#include "frame/board_files.h"
#include "platform/environment.h"

namespace tx::frame {

std::string HomePath;
uint8_t NodeNumber = 0;
uint8_t ComPort = 0;

namespace {

int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  // Hexadecimal letters are refused in base 10 here, because their values start at 10.
  return digit < base ? digit : -1;
}

// The environment value converted to a byte: the default when empty, the low 8 bits of the
// number, or `failure` when it does not convert.
uint8_t ByteSetting(std::string_view name, uint8_t defaultValue, uint8_t failure) {
  const std::string text = platform::EnvironmentValue(name);
  if (text.empty()) return defaultValue;
  int32_t value = 0;
  if (!ConvertInteger(text, value)) return failure;
  // "260" becomes 4 and "-1" becomes 255; only text that does not convert gives `failure`.
  return static_cast<uint8_t>(static_cast<uint32_t>(value));
}

}  // namespace

bool ConvertInteger(std::string_view text, int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  uint64_t limit = 2147483647;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    limit = 0xFFFFFFFF;
    ++i;
  }
  // Refuses text without digits, such as "", "+" or "$".
  if (i == text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    // Checking after each digit keeps the 64-bit magnitude from overflowing. The sign is not yet
    // applied, so "-2147483648" is refused too.
    if (magnitude > limit) return false;
  }
  const uint32_t bits = static_cast<uint32_t>(magnitude);
  // Negating as unsigned avoids signed overflow: "-$80000000" gives -2147483648.
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

void ReadHomePath() { HomePath = platform::EnvironmentValue("HOMEPATH"); }

void ReadNodeNumber() { NodeNumber = ByteSetting("WCNODEID", Makewild.defaultNode, 255); }

void ReadComPort() { ComPort = ByteSetting("WCPORTID", Makewild.defaultComPort, 0); }

std::string NodeExtension(uint8_t node) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03u", static_cast<unsigned>(node));
  return digits;
}

std::string NodeExtension() { return NodeExtension(NodeNumber); }

}  // namespace tx::frame
