/*
 * Keeps one process-wide result that ClearStatus resets and SetError or SetConflict fills, and
 * sorts its error number into a class by looking it up in lists of inclusive ranges.
 */
#include "engine/status.h"

#include <initializer_list>
#include <utility>

namespace tx::engine {

Status EngineStatus;
bool DriveNotReadyFlag = false;
bool TemporaryErrorFlag = false;

void ClearStatus() {
  EngineStatus = Status{};
  DriveNotReadyFlag = false;
  TemporaryErrorFlag = false;
}

void SetError(int16_t code) {
  EngineStatus.Ok = false;
  EngineStatus.ErrorCode = code;
  EngineStatus.Conflict = false;
}

void SetConflict(int16_t code) {
  // SetError resets Conflict to false, so the flag has to be raised after this call.
  SetError(code);
  EngineStatus.Conflict = true;
}

namespace {

using Range = std::pair<int, int>;

bool InAny(int code, std::initializer_list<Range> ranges) {
  for (auto [low, high] : ranges) {
    if (code >= low && code <= high) return true;
  }
  return false;
}

}  // namespace

// The tests run in this order; the first match wins.
int ErrorClassOf(int code) {
  if (code == 0) return 0;
  if (InAny(code, {{9900, 9900}, {9903, 9903}, {10200, 10299}, {10410, 10410}, {10413, 10413}}))
    return 1;
  // Has to run before the class 4 test: 10110 also lies in that test's range 10010 to 10199, yet
  // it belongs to class 2.
  if (InAny(code, {{10110, 10110}, {10330, 10330}, {10332, 10332}, {10335, 10335},
                   {10355, 10355}, {10359, 10374}, {10380, 10389}, {10397, 10397}}))
    return 2;
  if (InAny(code, {{10001, 10009}})) return 3;
  if (InAny(code, {{9901, 9902}, {9904, 9910}, {10000, 10000}, {10010, 10199}, {10300, 10310},
                   {10315, 10315}, {10320, 10322}, {10340, 10342}, {10345, 10345},
                   {10356, 10357}, {10375, 10379}, {10390, 10390}, {10393, 10393},
                   {10396, 10396}, {10398, 10398}, {10411, 10412}, {10420, 10420},
                   {10425, 10425}, {10430, 10430}}))
    return 4;
  // Reached by codes in the gaps, such as 10311, which falls between 10310 and 10315.
  return 99;
}

int EngineErrorClass() { return ErrorClassOf(EngineStatus.ErrorCode); }

}  // namespace tx::engine
