/*
 * Reads settings from the process environment and warns on standard error about unusable ones.
 * Setting does the lookup for the other two functions and alone tells an unset variable from an
 * empty one.
 */
#include "platform/environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tx::platform {

namespace {

constexpr size_t kMaxValueLength = 255;
constexpr size_t kLongestValueShown = 80;

// The settings already warned about.
std::vector<std::string> warned;

}  // namespace

std::string EnvironmentValue(std::string_view name) {
  std::string value;
  if (!Setting(name, value)) return {};
  // Only this function cuts the value; Setting hands over its full length.
  if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
  return value;
}

bool Setting(std::string_view name, std::string& value) {
  const char* found = std::getenv(std::string(name).c_str());
  if (found == nullptr) return false;
  value = found;
  return true;
}

void WarnSetting(std::string_view name, std::string_view problem) {
  // The name alone decides, so a second, different problem with the same setting stays silent.
  if (std::find(warned.begin(), warned.end(), name) != warned.end()) return;
  warned.emplace_back(name);
  std::string value;
  Setting(name, value);
  if (value.size() > kLongestValueShown) value = value.substr(0, kLongestValueShown) + "...";
  std::string line = "warning: " + std::string(name) + "=\"" + value + "\": " +
                     std::string(problem) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace tx::platform
