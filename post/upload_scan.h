// The upload scan: the sysop's SCANFILE.BAT run on each uploaded file as a child command.
//
// The scan batch is present when a regular file SCANFILE.BAT is found, searched in this order: the
// working directory, the running program's own directory, each directory of PATH (split on ":",
// in the order listed); one that lies in the uploaded file's own directory is passed over, as a
// caller could have sent it. The child:
//   COMSPEC set    that program with the three arguments "/C", "SCANFILE" and the file's path as
//                  the board writes it (C:\UP\GAME.ZIP); the interpreter finds SCANFILE itself.
//   COMSPEC unset  /bin/sh running the SCANFILE.BAT found, with the file's absolute host path as
//                  its only argument (absolute, so a name beginning with "-" is never an option).
// No shell ever parses the file's path: each argument reaches the child as one word
// (platform/child_command.h). The program waits for the child, however it ends.
//
// Around the child the caller's port is closed (its transmit ring drained first, so the caller
// loses no text) and opened again afterwards with ReadComPort; when it opens, Online := true,
// otherwise Online keeps its value and the console finds no carrier for the rest of the run.
// Nothing is swapped on the host: the swap messages name the target "RAM", where the program's
// memory stays:
//   row 1, column 20   "Swapping to RAM Please stand by...", later "Swapping from RAM ..."
//   row 3, column 20   "Memory Available :" and the free bytes of the memory budget
//   row 20, column 1   "ERROR - Could not start " and the program, when the child cannot start
// The failure marker is a regular file SCANFILE.BAD in the working directory, left by the batch
// (or by an earlier run); only the marker decides, never the child's exit status.
#pragma once

#include <string_view>

namespace tx::post {

// Runs the scan batch on the uploaded file `filePath` (the upload directory followed by the file
// name, in the board's DOS form) when the batch is present; nothing at all when it is not.
void ScanUploadedFile(std::string_view filePath);

// The failure marker exists.
bool ScanFailed();

// Erases the failure marker. When that fails: the screen is cleared and "ERROR - Could not erase
// SCANFILE.BAD" shown at row 20, column 1; the run goes on.
void ClearScanFailure();

}  // namespace tx::post
