#include "engine/startup.h"

#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/record_file.h"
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

bool started = false;

}  // namespace

void EngineStartup() {
  // A second start would chain the handler onto itself and register the end hook twice.
  if (!started) {
    handlerBeforeEngine = platform::SetCriticalErrorHandler(EngineCriticalErrorHandler);
    platform::InstallEndHook(EngineShutdown);
    started = true;
  }
  ClearStatus();
  EmptyOpenList();
  SingleUserMode = false;
  FlushAfterWrite = false;
  NetworkType = NetNone;
  InitEngine(false);
  SingleUserMode = false;
}

void EngineShutdown() {
  CloseAllRecordFiles();
  if (started) platform::SetCriticalErrorHandler(handlerBeforeEngine);
  started = false;
}

}  // namespace tx::engine
