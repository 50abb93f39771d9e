// The engine's start and end of the process (declared in network.h).
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/status.h"
#include "platform/files.h"
#include "platform/process_end.h"

namespace tx::engine {

namespace {

platform::CriticalErrorHandler handlerBeforeEngine = nullptr;

// Drive not ready fails the call and is noted for CheckCriticalError; anything else goes on.
void EngineCriticalErrorHandler(const platform::CriticalError& error) {
  constexpr int kDriveNotReadyCode = 2;
  if (error.code == kDriveNotReadyCode) {
    DriveNotReadyFlag = true;
    return;
  }
  if (handlerBeforeEngine != nullptr) handlerBeforeEngine(error);
}

}  // namespace

void EngineStartup() {
  handlerBeforeEngine = platform::SetCriticalErrorHandler(EngineCriticalErrorHandler);
  ClearStatus();
  SingleUserMode = false;
  FlushAfterWrite = false;
  NetworkType = NetNone;
  InitEngine(false);
  SingleUserMode = false;
  platform::InstallEndHook(EngineShutdown);
}

void EngineShutdown() {
  CloseAllRecordFiles();
  platform::SetCriticalErrorHandler(handlerBeforeEngine);
}

}  // namespace tx::engine
