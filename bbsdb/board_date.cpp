/*
 * Converts calendar dates into 16-bit day numbers and clock times into seconds since midnight.
 * DayNumber does the checking and counting; the two-digit form and Today pass their dates through
 * it.
 */
#include "bbsdb/board_date.h"

#include "platform/clock.h"

namespace tx::bbsdb {

namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

uint16_t DayNumber(int year, int month, int day) {
  // The month must be checked before DaysInMonth uses it as a table index.
  if (year < 1900 || year > 2078 || month < 1 || month > 12) return 0xFFFF;
  if (day < 1 || day > DaysInMonth(year, month)) return 0xFFFF;
  // For 1 March 1900 this starts at 0, adds no whole year, then 31 and 28: 59.
  int32_t days = day - 1;
  for (int y = 1900; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  return days > 0xFFFE ? 0xFFFF : static_cast<uint16_t>(days);
}

uint16_t DayNumberTwoDigitYear(int year, int month, int day) {
  // The century is dropped, so 1995 and 2095 both count as 1995.
  return DayNumber(1900 + year % 100, month, day);
}

int32_t SecondsOfDay(int hour, int minute, int second) {
  return hour * 3600 + minute * 60 + second;
}

uint16_t Today() {
  const platform::DateTime now = platform::CurrentDateTime();
  return DayNumber(now.year, now.month, now.day);
}

int32_t Now() {
  const platform::DateTime now = platform::CurrentDateTime();
  return SecondsOfDay(now.hour, now.minute, now.second);
}

}  // namespace tx::bbsdb
