// The workstation's name on the network.
#pragma once

#include <string>

namespace tx::platform {

// The machine name (the DOS "get machine name" call): the setting TX_MACHINE_NAME when it is
// set, else the host name. False when neither gives one.
bool MachineName(std::string& name);

// Standard error is a terminal (a sysop watching), not a file or a pipe.
bool StandardErrorIsTerminal();

}  // namespace tx::platform
