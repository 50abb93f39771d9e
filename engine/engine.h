// The record database engine: the board's user and file databases, byte for byte.
//
// A database is three files sharing one base name: a data file of fixed-length records with a
// free chain (.DAT), one index file holding up to 10 B-tree indexes (.IX), and a dialog file
// (.DIA) carrying the before-image journal and the coordination between nodes. The board reads
// and writes the same files, so every layout is fixed; each is tabled in the header that
// encodes it. Units, bottom up, the engine's face (what bbsdb, the programs and the tools may
// include; this file includes it all) marked *:
//   status*, error_numbers*   the engine-wide result of the last operation and its numbers
//   error_texts*              a short text for each number, for the tools
//   startup*                  the engine's start and end of the process
//   database_files*           the names of a database's files, the data header and the file
//                             steps with the engine's numbers, for the tools that copy and mend
//   dos_file                  the file steps only the engine takes, over platform/files.h
//   record_file*, sections    the open database's handle; its headers and free chains
//   data_file*                file sets and data records (single-user)
//   index_page, page_buffer*  index pages and the engine-wide cache of them (its size is the
//                             caller's: InitPageBuffer, ReleasePageBuffer)
//   btree*                    the indexes: key order, search, cursor, insertion, deletion
//   journal, journal_check    before-images that make a change undoable; the check a journal
//                             passes whole before any of it is written back
//   network*, multi_user*     the lock table, and several stations sharing one database
//   variable_records*         records longer than the record length, as chains
//   check*                    the consistency check that txdb and the tests run
// Every field on disk is read and written through platform/little_endian.h, which the frame's
// records share. The engine owns EngineStatus, the open list, the page buffer and its packed
// scratch page, the journal's log of the operation in flight, the tree counters and the
// variable-record buffer. It never calls the operating system itself (only platform/), never
// waits for another node (a conflict is an error of class 2), and knows nothing of the records'
// contents. Nothing above the engine includes a header not marked here (a test checks it); the
// engine's tests reach its own units too.
#pragma once

#include "engine/btree.h"
#include "engine/check.h"
#include "engine/data_file.h"
#include "engine/database_files.h"
#include "engine/error_numbers.h"
#include "engine/error_texts.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/record_file.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "engine/variable_records.h"
