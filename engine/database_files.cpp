/*
 * Turns a database name as the user gives it into the base names and file names of its parts.
 */
#include "engine/database_files.h"

namespace tx::engine {

void SplitFileNames(std::string_view name, std::string& dataBase, std::string& indexBase) {
  std::string packed;
  for (char c : name) {
    if (c != ' ') packed += c;
  }
  // "MY DATA;IX1;X" gives "MYDATA" and "IX1".
  size_t split = packed.find(';');
  if (split == std::string::npos) {
    dataBase = packed;
    indexBase = packed;
    return;
  }
  dataBase = packed.substr(0, split);
  std::string rest = packed.substr(split + 1);
  indexBase = rest.substr(0, rest.find(';'));
}

std::string ForceExtension(std::string_view name, std::string_view extension) {
  size_t dot = name.find_last_of('.');
  size_t separator = name.find_last_of("\\/");
  // A dot inside a directory name does not count: "dir.v1/stock" becomes "dir.v1/stock.DAT", while
  // "stock.old" becomes "stock.DAT".
  bool hasExtension = dot != std::string_view::npos &&
                      (separator == std::string_view::npos || separator < dot);
  std::string result(hasExtension ? name.substr(0, dot) : name);
  result += '.';
  result += extension;
  return result;
}

}  // namespace tx::engine
