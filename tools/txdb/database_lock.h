// The write lock of a database as a node takes it, for the tools that change a database beside
// the board: the gate byte and the whole slot area of its dialog file, wide enough for every
// station of every network type (251 slots of 2 bytes), so that no node is changing or reading
// the database while it is held. Held through the dialog file's handle; a lock held by another
// node is waited for within a bound, never for ever.
#pragma once

#include <string>

#include "engine/database_files.h"

namespace tx::txdb {

struct DatabaseLock {
  engine::DosFile dialog;
  bool held = false;
  bool read = false;  // the read lock (TakeReadLock), else the write lock
};

enum class LockResult { Held, Busy, Failed };

// Opens the dialog file (`create`: creating it with its gate byte when missing, as a node's
// first open does) and takes the lock, trying again every 5 milliseconds for up to
// `waitSeconds`. Failed: the dialog file cannot be opened or created (EngineStatus tells).
LockResult TakeDatabaseLock(DatabaseLock& lock, const std::string& dialogName, bool create,
                            int waitSeconds);
// The read lock, for the tools that read a database beside the board and must see it as of one
// moment: byte 3 of the dialog file (the slot of station 0, which no station of a network has),
// inside the slot area that every node's write lock takes. While it is held no node changes the
// database; the nodes' own reads go on. Taken through a read-only open (a database the sysop
// cannot write is read all the same), trying again every 5 milliseconds for up to
// `waitSeconds`. A missing dialog file means no node has the database open: Held, with nothing
// held. Failed: the dialog file cannot be opened (EngineStatus tells).
LockResult TakeReadLock(DatabaseLock& lock, const std::string& dialogName, int waitSeconds);
// Gives the lock back and closes the dialog file.
void ReleaseDatabaseLock(DatabaseLock& lock);

}  // namespace tx::txdb
