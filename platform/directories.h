// Directories on the host. The programs never make one (a board's directories are the sysop's);
// txboard makes those of a sample board.
#pragma once

#include <string>

namespace tx::platform {

// Makes the host directory `hostPath` and every missing one above it; true when it stands there
// as a directory afterwards. False with the host's reason in `reason`.
bool MakeDirectories(const std::string& hostPath, std::string& reason);

}  // namespace tx::platform
