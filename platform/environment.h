// The process environment.
#pragma once

#include <string>
#include <string_view>

namespace tx::platform {

// The value of environment variable `name`, at most 255 characters; empty when it is unset.
std::string EnvironmentValue(std::string_view name);

// A TX_... setting: true and its value when the variable is set (even to an empty value).
bool Setting(std::string_view name, std::string& value);

}  // namespace tx::platform
