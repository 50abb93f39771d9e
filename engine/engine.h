// The record database engine: the board's user and file databases, byte for byte.
//
// A database is three files sharing one base name: a data file of fixed-length records with a
// free chain (.DAT), one index file holding up to 10 B-tree indexes (.IX), and a dialog file
// (.DIA) carrying the before-image journal and the coordination between nodes. The board reads
// and writes the same files, so every layout is fixed; each is tabled in the header that
// encodes it. Units, bottom up:
//   status, error_numbers   the engine-wide result of the last operation and its numbers
//   error_texts             a short text for each number, for the tools
//   dos_file                the system file steps over platform/files.h
//   record_file, sections   the open database's handle, its headers and free chains
//   data_file               file sets and data records (single-user)
//   index_page, page_buffer index pages and the engine-wide cache of them
//   btree                   the indexes: key order, search, cursor, insertion, deletion
//   journal, journal_check  before-images that make a change undoable; the check a journal
//                           passes whole before any of it is written back
//   network, multi_user     the lock table, and several stations sharing one database
//   variable_records        records longer than the record length, as chains
//   check                   the consistency check that txdb and the tests run
// The engine owns EngineStatus, the open list, the page buffer and its packed scratch page, the
// journal's log of the operation in flight, the tree counters and the variable-record buffer.
// It never calls the operating system itself (only platform/), never waits for another node
// (a conflict is an error of class 2), and knows nothing of the records' contents.
#pragma once

#include "engine/btree.h"
#include "engine/check.h"
#include "engine/data_file.h"
#include "engine/error_numbers.h"
#include "engine/journal.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/status.h"
#include "engine/variable_records.h"
