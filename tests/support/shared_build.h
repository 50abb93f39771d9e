// Files that every process of one test program starts from, built once per build of that
// program. ctest runs each case in a process of its own, so a cache in memory would be built
// again by every case; this one lives on disk, in the test area (TX_TEST_TMPDIR).
//
// The first process to ask builds the files under an exclusive lock, in a directory of its own,
// and publishes them by renaming that directory to its final name: the others wait on the lock
// and never see a half-built directory. A new build of the program (another binary) gets a new
// directory; the one of the build before is removed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace tx::testing {

// The directory of the files `build` writes into the directory it is given, for `name` (a
// plain file name part) and this build of the running program. `build` answers whether it
// succeeded; on a failure nothing is published and the answer is empty. The directory is
// shared: copy what a case changes.
std::filesystem::path SharedBuild(const std::string& name,
                                  const std::function<bool(const std::filesystem::path&)>& build);

}  // namespace tx::testing
