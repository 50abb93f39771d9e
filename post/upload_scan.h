// The upload scan: the sysop's SCANFILE.BAT run on each uploaded file as a child command.
//
// The scan batch is a regular file SCANFILE.BAT (any letter case), searched in the running
// program's own directory, then in each directory of PATH (split on ":", in the order listed).
// A directory a caller's transfer can write to is passed over wherever it stands in that order:
// the working directory (TXSETDL hands it to the transfer as the upload directory), every
// directory FILEAREA.DAT names for an area, and the uploaded file's own directory; a batch there
// could be a file a caller sent. A SCANFILE.BAT lying in the working directory is named once a run
// on standard error, with where the sysop's batch belongs instead. The child:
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
//   row 20, column 1   "ERROR - Could not start " and the program, when the child cannot start;
//                      "ERROR - SCANFILE ended by signal N: file marked failed", when a signal
//                      ended it
// The scan fails when a regular file SCANFILE.BAD lies in the working directory, left by the
// batch (or by an earlier run), or when a signal ended the child: a scan killed from outside (a
// sysop's kill, the out-of-memory killer) has not looked at the whole file. The child's exit
// status decides nothing.
#pragma once

#include <string>
#include <string_view>

namespace tx::post {

// The host path of the scan batch for the uploaded file `filePath` (the board's DOS form) into
// `batch`; false when there is none the program may run.
bool FindScanBatch(std::string_view filePath, std::string& batch);

// Runs `batch` (found by FindScanBatch) on `filePath` with the screen's messages, and waits for
// it; the caller's port is left as it is. A child a signal ended fails the scan until
// ClearScanFailure.
void RunScanBatch(std::string_view filePath, const std::string& batch);

// The scan of one uploaded file: FindScanBatch, then the port closed, RunScanBatch, the port
// opened again. Nothing at all when there is no batch.
void ScanUploadedFile(std::string_view filePath);

// The scan failed: the failure marker exists, or the last scan was cut short.
bool ScanFailed();

// Forgets a cut-short scan and erases the failure marker when it exists. When the erase fails:
// the screen is cleared and "ERROR - Could not erase SCANFILE.BAD" shown at row 20, column 1; the
// run goes on.
void ClearScanFailure();

}  // namespace tx::post
