// txdb's readable views of the board's two databases, in the order of their first index (users
// by their swapped name, files by their name). Read-only, as the other inspection commands.
#pragma once

#include <string_view>

namespace tx::txdb {

// "txdb users DB": each user's name, security level and transfer figures.
int Users(std::string_view name);
// "txdb files DB": each file's name, area, size, downloads and description.
int Files(std::string_view name);

}  // namespace tx::txdb
