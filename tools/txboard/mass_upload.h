// Mass upload: the files of a directory added to one file area of a live board, unattended.
//
//   txboard upload BOARD AREA [DIRECTORY]
// BOARD is the board's directory (where HOMEPATH points: MAKEWILD.DAT, FILEAREA.DAT), AREA the
// area's number (1..areaCount with a record in FILEAREA.DAT). The entries of DIRECTORY (default
// the area's own directory) are taken in the order of their names' bytes; for each:
//   1. an entry that is no plain file, or whose name the board cannot hold (board_name.h), is
//      skipped;
//   2. a name ALLFILES holds already, in any area, is left as it is, with the area holding it;
//   3. from another directory the file is copied into the area's, under the name the board
//      stores (upper-cased): to TXUPLOAD.$$$ there first, committed, given the file's time, then
//      renamed, so a name of the area is never half a file; a file of that name already there
//      is taken when it holds the same bytes and skipped otherwise;
//   4. its record is the board's upload record (bbsdb::UploadedFileRecord): size, date and time
//      from the file, the description from its archive's FILE_ID.DIZ, else the one given (empty
//      by default), the uploader given, the scan batch found and run as TXPOSTUL finds and runs
//      it only when asked (its marker, or a signal ending it, sets the failed-scan flag; the
//      marker is erased after the add);
//   5. the record is added with its six keys by bbsdb::AddFileRecord: one change under the file
//      database's lock, as a node's, in the board's open mode (journaled when openMode is 2), so
//      nodes keep running meanwhile and a run killed in journaled mode leaves every file added
//      or not. A name that a node added since step 2 counts as already there.
// Never done: nothing for a caller, so no time credit in NODEINFO.DAT, no user record, no line
// in an activity log; no file of the area is changed or removed. In a dry run nothing is
// written at all (no copy, no scan, no record, no log file) and the account goes to standard
// output.
//
// The run is a station of the board's network like a node: --node gives the node number that
// network type 2 takes as its station (250 by default, beyond the nodes of most boards). The
// board's DOS paths are mapped by the TX_DRIVE_X settings, as for the programs.
#pragma once

#include <cstdint>
#include <string>

namespace tx::txboard {

// Exit statuses.
inline constexpr int kUploadDone = 0;       // every entry added or already there
inline constexpr int kUploadPassedOver = 1; // the run went through; entries skipped or failed the scan
inline constexpr int kUploadRefused = 2;    // a wrong command line, or a board, area or directory
                                            // that cannot be used: nothing was changed
inline constexpr int kUploadStopped = 3;    // stopped partway (the file database, the log): what
                                            // was added stays, run it again

struct UploadOptions {
  std::string board;
  uint16_t area = 0;
  std::string directory;  // empty: the area's own
  std::string uploader = "Sysop";
  std::string description;
  std::string logPath = "TXUPLOAD.LOG";
  uint8_t node = 250;
  bool scan = false;
  bool dryRun = false;
  bool json = false;  // the summary on standard output as one JSON document
};

// The whole run: its account in the log and on standard output, its exit status returned (a
// stop inside the board's own steps ends the process with kUploadRefused or kUploadStopped).
int RunUpload(const UploadOptions& options);

}  // namespace tx::txboard
