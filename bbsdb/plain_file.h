// The attribute query as the databases and the status log's erase ask it.
#pragma once

#include <string_view>

#include "platform/files.h"

namespace tx::bbsdb {

// True when `path` names an entry that is neither a directory nor a volume label.
inline bool PlainFileExists(std::string_view path) {
  platform::DirectoryEntry entry;
  return platform::FindDirectoryEntry(path, entry) == 0 && !entry.directory;
}

}  // namespace tx::bbsdb
