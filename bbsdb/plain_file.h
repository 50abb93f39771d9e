// The attribute query as the databases ask it before they create one.
#pragma once

#include <string_view>

#include "platform/dos_error.h"
#include "platform/files.h"

namespace tx::bbsdb {

// True when nothing stands at `path` (file or path not found). Anything else there, a directory
// or a FIFO included, is no missing database: creating one over it would first erase the
// database's dialog file, journal and all, and then fail; the open says what is wrong instead.
inline bool NothingAt(std::string_view path) {
  platform::DirectoryEntry entry;
  int result = platform::FindDirectoryEntry(path, entry);
  return result == platform::kDosFileNotFound || result == platform::kDosPathNotFound;
}

}  // namespace tx::bbsdb
