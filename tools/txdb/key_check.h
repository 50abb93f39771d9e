// The check of ALLUSERS and ALLFILES under their layout, beyond the engine's structural check:
// every record the layout cannot read, every record whose use the free chain contradicts, every
// index entry that is not the key its record gives, and every key a record gives without an
// entry (one line each, naming the record and the index).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/record_file.h"
#include "tools/txdb/board_layout.h"

namespace tx::txdb {

// The whole records the data file holds after its header record (0 for a shorter file).
bool RecordsHeld(engine::RecordFile& f, int32_t& held);

// The entries of index `index` in key order, as the engine's cursor walks them. False when the
// walk fails or returns more entries than the index file's pages can hold (`why` tells).
bool IndexEntries(engine::RecordFile& f, int index, std::vector<IndexEntry>& entries,
                  std::string& why);

// Appends one line per fault. False only when the data file could not be read.
// REQUIRES: f opened for inspection; layout is not None and its record length is f's.
bool CheckBoardKeys(engine::RecordFile& f, BoardLayout layout, std::vector<std::string>& faults);

}  // namespace tx::txdb
