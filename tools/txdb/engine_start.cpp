/*
 * Starts and stops the engine for the tool; StopEngine frees the buffers before it shuts the
 * engine down.
 */
#include "tools/txdb/engine_start.h"

#include <cstdint>

#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "platform/memory_budget.h"

namespace tx::txdb {

namespace {

constexpr uint32_t kKeepFreeStep = 10000;

}  // namespace

bool StartEngine(bool network, int networkType, int station) {
  using namespace tx::engine;
  EngineStartup();
  NetworkType = static_cast<uint8_t>(networkType);
  StationNumber = static_cast<int16_t>(station);
  InitEngine(network);
  if (!EngineStatus.Ok) return false;
  // A failed try gives up 10000 of keepFree: from 25000 it goes to 15000, then 5000, where the
  // test ends the loop before the unsigned value can wrap.
  uint32_t keepFree = platform::FreeMemory() / 2;
  while (InitPageBuffer(keepFree) == 0 && keepFree >= kKeepFreeStep) keepFree -= kKeepFreeStep;
  return EngineStatus.Ok;
}

void StopEngine() {
  using namespace tx::engine;
  FreeVarRecBuffer();
  ReleasePageBuffer();
  ExitEngine();
}

}  // namespace tx::txdb
