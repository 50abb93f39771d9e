// Time on the host: the pause and the local date and time.
#pragma once

#include <cstdint>

namespace tx::platform {

// Sleeps ScaledDelay(milliseconds); tests shorten every pause through SetDelayScale.
void Delay(uint32_t milliseconds);
// Tests: every Delay sleeps milliseconds * numerator / denominator (1 / 1 at start; a
// denominator of 0 counts as 1).
void SetDelayScale(uint32_t numerator, uint32_t denominator);
// The milliseconds Delay(milliseconds) sleeps under the scale, rounded down.
uint64_t ScaledDelay(uint32_t milliseconds);

// Milliseconds of a clock that only moves forward, from an arbitrary start: for measuring how
// long something took, never for the date.
uint64_t MonotonicMilliseconds();

// The local date and time as the DOS date and time calls give them.
struct DateTime {
  uint16_t year = 1980;
  uint8_t month = 1;      // 1..12
  uint8_t day = 1;        // 1..31
  uint8_t dayOfWeek = 0;  // 0 Sunday .. 6 Saturday
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};
DateTime CurrentDateTime();

}  // namespace tx::platform
