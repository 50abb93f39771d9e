// TXPOSTDL's flow: carries the files the board sent the caller into the board's records.
//
// Steps, in order:
//   1. For every "h" line of the status log (the whole file name kept):
//      a. the file's area := the area stored in its ALLFILES record, 0 when it has none;
//      b. FILEAREA.DAT is opened, the area's record read and the file closed again; the file is
//         looked for in that record's areaPath. An area without a record of its own (area 0,
//         or a number past the file's end) is looked for in the directory of FILEAREA.DAT's
//         first record, the one the open has just read: the board's first area;
//      c. a name that is empty, or names anything but a plain file there, skips the line:
//         nothing shown, counted or logged. The name is one path component (the status log's
//         reader keeps no directory of it), so no line reaches outside an area's directory;
//      d. one more download in the file's record, with its row-13 line ("Doesn't exist in
//         database" for a name without a record, which changes nothing);
//      e. the run totals grow by the file and its size;
//      f. one download line in the node's activity log, with the area number of step a.
//   2. When a file was counted: the caller's download figures grow by the run's files and
//      kilobytes (AddTransferStats, kind "D"; "No Such User In DataBase" on row 15 when he has
//      no record).
//   3. The three closing texts to the caller, also when nothing was counted.
// The status log stays open: the orderly end closes it, once, before it erases STATUS.LOG.
// The flow asks the caller nothing and never touches the upload side's files.
#pragma once

#include "bbsdb/status_log.h"
#include "post/run_totals.h"

namespace tx::post {

// The run totals of the download flow, for the run and its tests.
extern RunTotals DownloadTotals;

// Steps a to f for one "h" line.
void CountDownloadedFile(const bbsdb::StatusLogEntry& entry);

// The whole flow over the log at StatusLogPath.
void RunDownloadFlow();

}  // namespace tx::post
