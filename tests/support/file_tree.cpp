/*
 * Walks a directory tree once into a map sorted by relative path, so two walks compare with ==.
 */
#include "tests/support/file_tree.h"

#include "tests/support/binary_file.h"

namespace tx::testing {

namespace fs = std::filesystem;

std::map<std::string, FileState> FileTree(const fs::path& root) {
  std::map<std::string, FileState> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    // Directories are stamped too: adding or removing a name changes its directory's time.
    FileState state{"", fs::last_write_time(entry.path())};
    if (entry.is_regular_file()) state.bytes = ReadBinaryFile(entry.path().string());
    files[fs::relative(entry.path(), root).string()] = state;
  }
  return files;
}

}  // namespace tx::testing
