// txdb repair: ALLUSERS or ALLFILES rebuilt from its records, beside the board.
//
// Steps, in order; the database's own files are first written at step 6, and a refusal up to
// there leaves every file of it as it was:
//   1. The data and index files must exist. The database's lock is taken as a node takes it
//      (database_lock.h), waiting up to `waitSeconds` for a node's change to end.
//   2. The layout: recognised from the headers (record length, key lengths and duplicates), or
//      named; a database of neither layout, or a data file shorter than its header says or not
//      a whole number of records, is refused.
//   3. The records are sorted out under the layout (board_layout.h) and the damage check finds
//      is listed. --dry-run ends here, saying what a repair would change.
//   4. What a repair killed earlier left beside the database (its scratch set, copies cut short)
//      is removed and named. The three files are copied beside them as NAME.EXT.BAKn (the first
//      n no copy has), each written as NAME.EXT.BAKn.TMP, committed and then renamed.
//   5. The new index is built in a scratch file set beside the database (NAME$.DAT, NAME$.IX),
//      and the database's index file is made as long as the new one, so that writing it cannot
//      run out of room halfway.
//   6. The data file is marked in use, and the dialog file becomes an empty journal, so that
//      every node re-reads the headers at its next lock or read and, finding an in-use byte it
//      did not set, stops (10010) rather than write into a repair stopped halfway. A free
//      chain that does not hold exactly the free records is rebuilt in ascending order; the
//      header gets the records the file holds.
//   7. The new index file is written over the database's own, the scratch set erased.
//   8. The dialog file becomes an empty journal (its gate byte alone), so every node re-reads
//      the database at its next lock; then the in-use byte is cleared.
// A failure in steps 6 to 8 leaves the database marked in use, so no node opens it half
// repaired; the copy restores it, or the repair is run again.
// SIGINT, SIGTERM, SIGHUP and SIGQUIT: up to step 5 they stop the repair, which erases what it
// made and ends by the signal, the database as it was; from step 6 on the repair finishes first
// (a few seconds), as stopping there would keep the board out until it ran again.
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
