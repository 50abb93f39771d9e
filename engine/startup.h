// The engine's start and end of the process.
#pragma once

namespace tx::engine {

// Once at program start, before any other engine call: installs the engine's critical-error
// handler, sets the engine-wide flags to their start values (no network, station 0, not single
// user, no flush after write) and registers EngineShutdown as an end-of-process hook.
void EngineStartup();
// At every end of the process: closes every RecordFile still open, puts the handler back.
void EngineShutdown();

}  // namespace tx::engine
