// Dates and times as the board's records hold them.
//
// A date is an unsigned 16-bit day number: 0 is 1 January 1900, each calendar day adds one
// (Gregorian, so 1 March 1900 is 59); 1900..2078 are valid and 0xFFFF is no valid date. A time
// is a signed 32-bit count of seconds since midnight, -1 for no valid time.
#pragma once

#include <cstdint>

namespace tx::bbsdb {

// The day number of a calendar day; 0xFFFF when the day does not exist or lies outside
// 1900..2078.
uint16_t DayNumber(int year, int month, int day);
// The day of a file's directory entry, taken with a two-digit year (19yy).
uint16_t DayNumberTwoDigitYear(int year, int month, int day);
int32_t SecondsOfDay(int hour, int minute, int second);

// Today's day number and the seconds since midnight now, from the host's local clock.
uint16_t Today();
int32_t Now();

}  // namespace tx::bbsdb
