// Whole files copied through the engine's file steps (so the platform's fault seam sees every
// call), with the progress line of progress.h.
#pragma once

#include <cstdint>
#include <string>

#include "engine/database_files.h"

namespace tx::txdb {

// The whole content of `from` written over `to` from its start; size := its length. False
// with EngineStatus set, or when `stop` (may be null) says so between two pieces (EngineStatus
// then Ok).
bool CopyContent(engine::DosFile& from, engine::DosFile& to, uint32_t& size, bool (*stop)());
// A new file `to` (created, or cut when it is there) holding what `from` holds. False with
// EngineStatus set.
bool CopyWholeFile(const std::string& from, const std::string& to);

}  // namespace tx::txdb
