// The consistency check of a database: what a sysop runs on a suspect database (txdb check)
// and what the tests run after every stretch of changes.
//
// Verifies, from the open database's headers and the files on disk: the data file's free chain
// (no loop, every number in 1..HighestNumber, FreeCount its length) and length; per index the
// page free chain likewise, and the tree: every page's Count (root 1..62, others 31..62), the
// key order within and across pages, all leaves at one depth, no page reached twice or also on
// the free chain, KeyCount equal to the entries found, no page lost, and every entry pointing at
// a record in use. Pages are read raw from the index file, so a damaged page is a fault found,
// not an error.
// REQUIRES: nothing of the database waits in the page buffer (FlushFile, or a fresh open).
#pragma once

#include <string>
#include <vector>

#include "engine/record_file.h"

namespace tx::engine {

// Appends one line per fault. False only when a file could not be read (EngineStatus tells).
bool CheckDatabase(RecordFile& file, std::vector<std::string>& faults);

}  // namespace tx::engine
