// The process environment.
#pragma once

#include <string>
#include <string_view>

namespace tx::platform {

// The value of environment variable `name`, at most 255 characters; empty when it is unset.
std::string EnvironmentValue(std::string_view name);

// A TX_... setting: true and its value when the variable is set (even to an empty value).
bool Setting(std::string_view name, std::string& value);

// A setting that is set but cannot be used: says so on standard error, once per setting for the
// whole run, with its name, its value and `problem` (what is wrong and what the run does
// instead): warning: TX_MEMORY_KB="abc": not a whole number of kilobytes; 4096 is used
void WarnSetting(std::string_view name, std::string_view problem);

}  // namespace tx::platform
