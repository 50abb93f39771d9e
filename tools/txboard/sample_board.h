// A small sample board for demonstrations, first trials and tests.
//
// The board's directory is the root of drive C: (run with TX_DRIVE_C set to it and HOMEPATH
// "C:\"): MAKEWILD.DAT, NODEINFO.DAT (nodes 0 to 3), FILEAREA.DAT (three areas under
// C:\FILES\, each directory with its files), SECLEVEL.DAT (levels NEW, MEMBER, SYSOP), the
// databases ALLUSERS and ALLFILES under C:\DB\ with every key, the transfer program's
// configuration C:\BIXFER.CFG and the activity logs ACTIVITY.000 to ACTIVITY.003.
#pragma once

#include <string>

namespace tx::txboard {

// Writes the four configuration files into `directory`. False, with `failure` naming the file
// and the DOS error, when one cannot be written.
bool WriteSampleConfiguration(const std::string& directory, std::string& failure);
// The whole board: the configuration files, the areas' files, the databases, BIXFER.CFG and the
// activity logs, in `directory`, made when it is missing. False, with `failure` set, when
// `directory` holds anything (saying what; nothing is written) or a file cannot be written; an
// engine failure
// while the databases are built ends the tool with status 1 after naming its fatal line.
bool InitSampleBoard(const std::string& directory, std::string& failure);

}  // namespace tx::txboard
