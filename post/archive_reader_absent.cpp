// A build without the archive library (TX_ARCHIVE off): no archive is read.
#include "post/archive_description.h"

namespace tx::post {

bool ArchivesReadable() { return false; }

std::string ArchiveDescription(std::string_view) { return {}; }

}  // namespace tx::post
