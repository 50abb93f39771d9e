// Directories on the host. The programs never make one (a board's directories are the sysop's);
// txboard makes those of a sample board.
#pragma once

#include <string>
#include <vector>

namespace tx::platform {

// Makes the host directory `hostPath` and every missing one above it; true when it stands there
// as a directory afterwards. False with the host's reason in `reason`.
bool MakeDirectories(const std::string& hostPath, std::string& reason);

// The names of the entries of host directory `hostPath` (a directory's name ending in "/"), in
// byte order; none when nothing stands at `hostPath`. False with the host's reason when
// something other than a directory stands there or it cannot be read.
bool DirectoryNames(const std::string& hostPath, std::vector<std::string>& names,
                    std::string& reason);

}  // namespace tx::platform
