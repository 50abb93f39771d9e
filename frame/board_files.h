// Reading the board's configuration files, and the one write-back (the node's time mark).
//
// Each reader opens its file in its open mode, reads record 0 and then its own records; it keeps
// the file open until CloseConfigurationFiles (the post-processors close FILEAREA.DAT themselves
// after each lookup). A file that cannot be opened in its mode gets the file's missing-file
// message through FatalError; a record 0 that cannot be read clears the screen, shows the read-
// error line with the I/O error number on row 20 and ends with status 0. Every later move, read,
// write or close that fails is an unguarded I/O failure (platform::RuntimeError): exit status =
// the I/O error number, 100 for a record beyond the end of its file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/board_records.h"
#include "platform/files.h"

namespace tx::frame {

// The copies of the board's records a run keeps: the MakewildRecord for the whole run, the
// node's record, the last file area read, the caller's security level.
extern MakewildRecord Makewild;
extern NodeInfoRecord NodeInfo;
extern FileAreaRecord FileArea;
extern SecLevelRecord SecLevel;

// The open mode in force for the program's record-file opens: each reader sets its own, and after
// a reader that set read-only deny-none, that mode stays in force.
extern platform::OpenMode RecordFileMode;

// HomePath + "MAKEWILD.DAT", record 0 into Makewild. TXSETDL opens it read-only deny-none and has
// its own missing-file message; the other programs open it in compatibility mode.
void ReadMakewild();
// nodeInfoPath + "NODEINFO.DAT": record 0, then record NodeNumber into NodeInfo.
// REQUIRES: ReadMakewild and ReadNodeNumber have run.
void ReadNodeInfo();
// HomePath + "FILEAREA.DAT", record 0 into FileArea. Opening again closes the earlier open.
void OpenFileAreas();
// Area n (record n - 1) into FileArea, unchecked: the answer is 0, or the I/O error number (100
// for area 0 or an area beyond the file) with FileArea left as it was. The caller decides.
// REQUIRES: OpenFileAreas has run.
int ReadFileArea(uint16_t area);
void CloseFileAreas();
// Every directory HomePath + "FILEAREA.DAT" names (each area's areaPath and extra paths that are
// not empty), read on a handle of its own: FileArea and the readers' open file are left alone.
// Unguarded by design: a file that cannot be opened or read gives the directories read so far.
std::vector<std::string> FileAreaDirectories();
// HomePath + "SECLEVEL.DAT": records 0, 0, 1, 2, ... into SecLevel until one has levelName ==
// `name` (byte for byte); when none has, the last record of the file stays in effect.
void FindSecLevel(const std::string& name);

// TXPOSTUL, once per uploaded file: NODEINFO.DAT is opened again read/write deny-none, the node's
// record is read afresh, its time mark moved forward by the credit for `fileSize`
// (AdvanceTimeMark) and the record written back whole. The open mode is read-only deny-none after.
void CreditUploadTime(int32_t fileSize);

// The orderly end's close of the configuration files still open: NODEINFO.DAT, MAKEWILD.DAT,
// FILEAREA.DAT, SECLEVEL.DAT. A failing close is an unguarded I/O failure.
void CloseConfigurationFiles();

}  // namespace tx::frame
