// The engine-wide result of the last engine operation.
//
// Every public engine operation first runs ClearStatus and, on failure, sets Ok := false and an
// error number (9900 to 10430). Callers test EngineStatus.Ok after each call.
#pragma once

#include <cstdint>

namespace tx::engine {

struct Status {
  bool Ok = true;
  int16_t ErrorCode = 0;
  // The failure is a conflict with another node (a lock held elsewhere, a temporary situation
  // the host reports as such), the only failure the multi-user layer makes a retryable conflict.
  // Any other failure of a file step also reads 10140 but is not one.
  bool Conflict = false;
};

extern Status EngineStatus;

// Byte flags set by the critical-error handlers, consumed after each system file call.
extern bool DriveNotReadyFlag;
extern bool TemporaryErrorFlag;

// Ok := true, ErrorCode := 0, both critical-error flags cleared.
void ClearStatus();
// Ok := false and ErrorCode := code (Conflict false).
void SetError(int16_t code);
// SetError, marked as a conflict with another node.
void SetConflict(int16_t code);

// The class of EngineStatus.ErrorCode: 0 none, 1 not found, 2 lock conflict or drive not ready
// (the caller may retry), 3 failed and rolled back, 4 hard error, 99 other.
int EngineErrorClass();
int ErrorClassOf(int code);

}  // namespace tx::engine
