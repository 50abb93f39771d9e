// The board's databases and the text files of a transfer.
//
// This folder is the programs' side of the board's two databases, ALLUSERS (users) and ALLFILES
// (files): the keys they are indexed by, byte for byte as the board builds them; the connection
// to the engine (start, page buffer, lock retries with their note on row 20, opening and creating
// the databases); and the record operations that find, add and update users and files under the
// database lock. It also reads the transfer program's STATUS.LOG and appends to the node's
// ACTIVITY.nnn. It owns no file format of the engine's and never reaches the disk except through
// the engine and platform/.
#pragma once

#include "bbsdb/activity_log.h"
#include "bbsdb/board_date.h"
#include "bbsdb/connection.h"
#include "bbsdb/file_db.h"
#include "bbsdb/file_name_case.h"
#include "bbsdb/key_encoding.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/status_log.h"
#include "bbsdb/user_db.h"
