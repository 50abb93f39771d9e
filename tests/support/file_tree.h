// Everything under a directory, to show that a run changed nothing in it.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tx::testing {

struct FileState {
  std::string bytes;  // a regular file's; empty for anything else
  std::filesystem::file_time_type changed;
  bool operator==(const FileState&) const = default;
};

// Every entry under `root` by its path relative to `root`: its bytes and its time of last change.
std::map<std::string, FileState> FileTree(const std::filesystem::path& root);

}  // namespace tx::testing
