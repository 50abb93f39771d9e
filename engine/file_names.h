// Database names: one base name, or a data base name and an index base name joined by ";".
#pragma once

#include <string>
#include <string_view>

namespace tx::engine {

// Removes every blank; the part before the first ";" is the data base name, the part after it
// (up to a second ";") the index base name. Without ";" both are the whole name.
void SplitFileNames(std::string_view name, std::string& dataBase, std::string& indexBase);

// Replaces the name's extension by `extension`, or appends "." and it when the name has none
// (its last "." followed by no directory separator, "\" or "/").
std::string ForceExtension(std::string_view name, std::string_view extension);

}  // namespace tx::engine
