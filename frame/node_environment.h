// The node's environment: HOMEPATH, WCNODEID and WCPORTID, and the names made from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tx::frame {

// HOMEPATH as set (empty when unset): a plain prefix of the board's file names, no separator is
// added; the board ends it with a backslash, and empty names the current directory.
extern std::string HomePath;
// The node this run serves, and its serial port number (1..4 usable; 0 opens no port).
extern uint8_t NodeNumber;
extern uint8_t ComPort;

void ReadHomePath();
// WCNODEID converted; unset or empty: Makewild.defaultNode; not a number: 255.
// REQUIRES: ReadMakewild has run.
void ReadNodeNumber();
// WCPORTID converted; unset or empty: Makewild.defaultComPort; not a number: 0.
// REQUIRES: ReadMakewild has run.
void ReadComPort();

// `node` as three decimal digits with leading zeros: the extension of the per-node files.
std::string NodeExtension(uint8_t node);
// The extension of this run's node, NodeNumber.
std::string NodeExtension();

// The board's integer conversion: leading blanks skipped, an optional "+" or "-", then decimal
// digits or "$" and hexadecimal digits (either case), and nothing after them. A decimal value
// must stay below 2147483648, a hexadecimal one within 32 bits (its two's-complement form).
// False when `text` is not of that form; `value` is then unchanged.
bool ConvertInteger(std::string_view text, int32_t& value);

}  // namespace tx::frame
