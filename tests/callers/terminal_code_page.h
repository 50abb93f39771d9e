// The caller's code page 437 on a user's terminal that speaks UTF-8, both ways: what the program
// sends is shown as UTF-8, what the user types goes back as code page 437. Bytes below 80h are
// the same in both (ASCII and the control characters, which stay controls on the terminal).
#pragma once

#include <string>
#include <string_view>

namespace tx::testing {

// `sent` (CP437) as the UTF-8 a terminal shows.
std::string Cp437ShownAsUtf8(std::string_view sent);

// What the user typed so far of a character whose UTF-8 bytes came in two reads.
struct Utf8Keys {
  std::string pending;
};

// The keys of `typed` (UTF-8) as CP437 bytes. A character split across reads waits in `keys` for
// its rest; a character the code page does not have, and a byte that begins no character, give
// no key.
std::string KeysAsCp437(Utf8Keys& keys, std::string_view typed);

}  // namespace tx::testing
