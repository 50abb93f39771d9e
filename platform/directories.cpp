#include "platform/directories.h"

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

}  // namespace tx::platform
