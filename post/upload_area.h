// The upload area of a TXPOSTUL run: the area the caller chose before the transfer.
//
// TARNX.nnn (nnn the node's extension) in the working directory holds it as its first 16-bit
// little-endian word; the rest of the file is never read. It is read once, at start-up, and holds
// for every file of the run. The area is valid only when 1 <= area <= areaCount of MAKEWILD.DAT;
// area 0 is not. A valid area whose record FILEAREA.DAT lacks is no upload directory either.
#pragma once

#include <cstdint>

namespace tx::post {

extern uint16_t UploadArea;
extern bool UploadAreaValid;

// A step of TXPOSTUL's start-up: after the status log's path is taken (frame::TakeStatusLogPath),
// before the engine starts (bbsdb::StartEngine). When TARNX.nnn cannot be opened: the screen is
// cleared, "ERROR - TARNX.nnndoes not exist in this directory" shown at row 8, column 7 and the
// program ends with status 0. A file shorter than one word fails its read as an unguarded I/O
// failure (status 100).
void ReadUploadArea();

// OpenFileAreas, then the upload area's record into frame::FileArea, then FILEAREA.DAT closed.
// False when the file has no record for the area (area 0 among them): FileArea is then an empty
// record, never the one read before. A read that fails otherwise ends the process with its I/O
// error number.
bool LoadUploadAreaRecord();

}  // namespace tx::post
