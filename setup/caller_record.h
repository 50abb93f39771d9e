// The caller's user record and security level, as both set-up programs load them.
//
// The caller is the node's callerName (its first 25 characters), looked up by name in ALLUSERS.
// A caller whose name is not there has no rights: his security level in effect has no upload
// area and no accessible area, and no record (least of all the data file's header record) is
// read as his. A lookup or read that fails for any other reason than "not found" ends the
// program, so a database fault never passes for a caller without rights.
#pragma once

#include "bbsdb/user_db.h"

namespace tx::setup {

// False when the caller's name is not in the user database.
extern bool CallerKnown;
extern bbsdb::UserRecord CallerRecord;

// Finds and reads the caller's record, then his security level with frame::FindSecLevel (which
// reads SECLEVEL.DAT, with its own messages when that is missing or unreadable); for a caller
// not found, frame::SecLevel is then emptied of every right.
// REQUIRES: the node's NODEINFO.DAT record is read and the user database is open.
void LoadCallerRecord();

}  // namespace tx::setup
