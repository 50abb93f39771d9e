/*
 * Sleeps under an adjustable scale and reads the host's clocks. SetDelayScale changes a
 * process-wide fraction that ScaledDelay applies afresh on each call, so Delay follows the newest
 * setting. The clock readings ignore the scale.
 */
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

namespace tx::platform {

namespace {

uint32_t scaleNumerator = 1;
uint32_t scaleDenominator = 1;

}  // namespace

uint64_t ScaledDelay(uint32_t milliseconds) {
  // Widened before multiplying, so the product of two 32-bit values cannot overflow; 100 at 1/3
  // gives 33.
  return uint64_t{milliseconds} * scaleNumerator / scaleDenominator;
}

void Delay(uint32_t milliseconds) {
  const uint64_t scaled = ScaledDelay(milliseconds);
  timespec remaining{static_cast<time_t>(scaled / 1000), static_cast<long>(scaled % 1000) * 1000000};
  // A signal leaves the unslept time in remaining, so the loop finishes the pause instead of
  // restarting it.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

DateTime CurrentDateTime() {
  timespec now{};
  // One reading supplies both the second and its hundredths, so they agree.
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  DateTime result;
  result.year = static_cast<uint16_t>(local.tm_year + 1900);
  result.month = static_cast<uint8_t>(local.tm_mon + 1);
  result.day = static_cast<uint8_t>(local.tm_mday);
  result.dayOfWeek = static_cast<uint8_t>(local.tm_wday);
  result.hour = static_cast<uint8_t>(local.tm_hour);
  result.minute = static_cast<uint8_t>(local.tm_min);
  result.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);  // no leap second
  result.hundredths = static_cast<uint8_t>(now.tv_nsec / 10000000);
  return result;
}

uint64_t MonotonicMilliseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void SetDelayScale(uint32_t numerator, uint32_t denominator) {
  scaleNumerator = numerator;
  scaleDenominator = denominator == 0 ? 1 : denominator;
}

}  // namespace tx::platform
