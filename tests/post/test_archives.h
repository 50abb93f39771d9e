// ZIP archives for the tests, written with libarchive in memory.
#pragma once

#include <string>
#include <vector>

namespace tx::post {

struct ArchiveMember {
  std::string name;
  std::string bytes;  // a link's target when `link`
  bool link = false;
};

// The bytes of a ZIP archive of the members, deflated (stored when `stored`).
std::string ZipArchive(const std::vector<ArchiveMember>& members, bool stored = false);

}  // namespace tx::post
