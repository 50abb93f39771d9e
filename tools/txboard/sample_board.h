// A small sample board for demonstrations and first trials: its configuration files.
//
// The board's directory is the root of drive C: (run with TX_DRIVE_C set to it and HOMEPATH
// "C:\"): MAKEWILD.DAT, NODEINFO.DAT (nodes 0 to 3), FILEAREA.DAT (three areas under
// C:\FILES\) and SECLEVEL.DAT (levels NEW, MEMBER, SYSOP), the databases under C:\DB\.
#pragma once

#include <string>

namespace tx::txboard {

// Writes the four configuration files into `directory`. False, with `failure` naming the file
// and the DOS error, when one cannot be written.
bool WriteSampleConfiguration(const std::string& directory, std::string& failure);

}  // namespace tx::txboard
