// txdb repair: ALLUSERS or ALLFILES rebuilt from its records, beside the board.
//
// Steps, in order; nothing is written before step 4, and a refusal up to there leaves every
// file as it was:
//   1. The data and index files must exist. The database's lock is taken as a node takes it
//      (database_lock.h), waiting up to `waitSeconds` for a node's change to end.
//   2. The layout: recognised from the headers (record length, key lengths and duplicates), or
//      named; a database of neither layout, or a data file shorter than its header says or not
//      a whole number of records, is refused.
//   3. The records are sorted out under the layout (board_layout.h) and the damage check finds
//      is listed. --dry-run ends here, saying what a repair would change.
//   4. The three files are copied beside them as NAME.EXT.BAKn (the first n no copy has), and
//      committed. A copy that cannot be written refuses the repair.
//   5. The data file, marked in use: a free chain that does not hold exactly the free records
//      is rebuilt in ascending order; the header gets the records the file holds.
//   6. The index file is rebuilt from the records with the board's keys, every index.
//   7. The dialog file becomes an empty journal (its gate byte alone), so every node re-reads
//      the database at its next lock; then the in-use byte is cleared.
// A failure in steps 5 to 7 leaves the database marked in use, so no node opens it half
// repaired; the copy restores it, or the repair is run again.
// Exit status: 0 nothing had to be left out; 1 unreadable records or keys two records give were
// left out of the indexes (each listed); 2 an engine error or a refusal (on standard error).
#pragma once

#include <string_view>

#include "tools/txdb/board_layout.h"

namespace tx::txdb {

struct RepairOptions {
  BoardLayout layout = BoardLayout::None;  // --users, --files; None: recognised
  bool dryRun = false;
  int waitSeconds = 10;
};

int Repair(std::string_view name, const RepairOptions& options);

}  // namespace tx::txdb
