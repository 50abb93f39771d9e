#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace tx::platform {

namespace {

uint32_t scaleNumerator = 1;
uint32_t scaleDenominator = 1;

}  // namespace

void Delay(uint32_t milliseconds) {
  uint64_t scaled = uint64_t{milliseconds} * scaleNumerator / scaleDenominator;
  timespec remaining{static_cast<time_t>(scaled / 1000), static_cast<long>(scaled % 1000) * 1000000};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

void SetDelayScale(uint32_t numerator, uint32_t denominator) {
  scaleNumerator = numerator;
  scaleDenominator = denominator == 0 ? 1 : denominator;
}

}  // namespace tx::platform
