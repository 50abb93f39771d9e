// The file steps only the engine takes (the others, and DosFile, are in database_files.h).
#pragma once

#include <cstdint>
#include <span>

#include "engine/database_files.h"

namespace tx::engine {

// True (and EngineStatus set to 10110 or 10140, both flags cleared) when a critical error
// stands for the call that answered `dosResult`. A 10140 of a temporary situation (another
// node's lock, a busy share) is marked EngineStatus.Conflict; a call the host refused for good
// (access denied; a FIFO, a device or a directory where a file belongs) is not: only the first
// is worth a retry.
bool CheckCriticalError(int dosResult);

// Lets the file's reads come from a mapping of it where the host makes that as fresh as a read
// (files.h); a file that cannot be mapped is read as before.
void MapDosFileForReads(const DosFile& file);
bool ReadDosFile(DosFile& file, std::span<uint8_t> buffer, uint32_t& bytesRead);
// Fewer bytes than asked: 10070.
bool ReadExact(DosFile& file, std::span<uint8_t> buffer);
// Seek, then write `count` zero bytes in pieces of 1024.
bool ZeroFill(DosFile& file, int64_t position, uint32_t count);

}  // namespace tx::engine
