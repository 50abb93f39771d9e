// ZIP archives written with libarchive in memory: the uploads of the FILE_ID.DIZ tests and the
// seeds of the upload-archive fuzz target.
#pragma once

#include <string>
#include <vector>

namespace tx::fuzz {

struct ArchiveMember {
  std::string name;
  std::string bytes;  // a link's target when `link`
  bool link = false;
};

// The bytes of a ZIP archive of the members, deflated (stored when `stored`); empty when
// libarchive refused one of them.
std::string ZipArchive(const std::vector<ArchiveMember>& members, bool stored = false);

}  // namespace tx::fuzz
