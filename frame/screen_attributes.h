// The colours of the programs' screen texts (on black) and the row kept for errors and notes.
#pragma once

#include <cstdint>

namespace tx::frame {

inline constexpr uint8_t kLightGreen = 10;
inline constexpr uint8_t kLightCyan = 11;
inline constexpr uint8_t kLightRed = 12;
inline constexpr uint8_t kLightMagenta = 13;
inline constexpr uint8_t kYellow = 14;
inline constexpr uint8_t kWhite = 15;

inline constexpr int kErrorRow = 20;

}  // namespace tx::frame
