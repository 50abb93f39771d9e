#include "platform/environment.h"

#include <cstdlib>

namespace tx::platform {

namespace {

constexpr size_t kMaxValueLength = 255;

}  // namespace

std::string EnvironmentValue(std::string_view name) {
  std::string value;
  if (!Setting(name, value)) return {};
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

bool Setting(std::string_view name, std::string& value) {
  const char* found = std::getenv(std::string(name).c_str());
  if (found == nullptr) return false;
  value = found;
  return true;
}

}  // namespace tx::platform
