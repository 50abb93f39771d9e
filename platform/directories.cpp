/*
 * Creates and lists host directories, turning filesystem error codes into a false result and a
 * readable reason.
 */
#include "platform/directories.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tx::platform {

bool MakeDirectories(const std::string& hostPath, std::string& reason) {
  std::error_code error;
  std::filesystem::create_directories(hostPath, error);
  if (!error) return true;
  reason = error.message();
  return false;
}

bool DirectoryNames(const std::string& hostPath, std::vector<std::string>& names,
                    std::string& reason) {
  namespace fs = std::filesystem;
  names.clear();
  std::error_code error;
  const fs::file_status status = fs::status(hostPath, error);
  // A missing directory counts as an empty list; this comes before error is looked at, since
  // status may set it for a missing path.
  if (status.type() == fs::file_type::not_found) return true;
  if (!error && !fs::is_directory(status)) error = std::make_error_code(std::errc::not_a_directory);
  for (fs::directory_iterator it(hostPath, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string() + (it->is_directory() ? "/" : ""));
  }
  if (error) {
    reason = error.message();
    return false;
  }
  // Iteration order is unspecified, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return true;
}

}  // namespace tx::platform
