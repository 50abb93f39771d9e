// The write lock of a database as a node takes it, for the tools that change a database beside
// the board: the gate byte and the whole slot area of its dialog file, wide enough for every
// station of every network type (251 slots of 2 bytes), so that no node is changing or reading
// the database while it is held. Held through the dialog file's handle; a lock held by another
// node is waited for within a bound, never for ever.
#pragma once

#include <string>

#include "engine/dos_file.h"

namespace tx::txdb {

struct DatabaseLock {
  engine::DosFile dialog;
  bool held = false;
};

enum class LockResult { Held, Busy, Failed };

// Opens the dialog file (`create`: creating it with its gate byte when missing, as a node's
// first open does) and takes the lock, trying again every quarter second for up to
// `waitSeconds`. Failed: the dialog file cannot be opened or created (EngineStatus tells).
LockResult TakeDatabaseLock(DatabaseLock& lock, const std::string& dialogName, bool create,
                            int waitSeconds);
// Gives the lock back and closes the dialog file.
void ReleaseDatabaseLock(DatabaseLock& lock);

}  // namespace tx::txdb
