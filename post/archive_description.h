// The description an uploaded archive gives in its FILE_ID.DIZ, for an upload whose caller gave
// none (no serial connection, the carrier lost, or only blanks typed): opt-in with the host
// setting TX_FILE_ID_DIZ=1, so that by default the board's behaviour stays as it is.
//
// The archive (ZIP, LHA/LZH or RAR) is read through libarchive, its bytes coming through
// platform/files.h; nothing is extracted and nothing is written. Only an entry named FILE_ID.DIZ
// in any letter case, at the archive's top level and a regular file (never a link), is read.
// Bounds, so that a hostile archive costs little: at most 4096 entries are looked at and 4 MiB
// of the archive read; an entry of more than 64 KiB, a damaged archive or a read error give no
// description. The description is the DIZ's first non-empty line, its control characters
// removed, cut to the description's 60 characters; a DIZ holding a byte 0 is no text and gives
// none. The DIZ ends at a byte 1Ah, as a DOS text file does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tx::post {

inline constexpr size_t kLargestDiz = 64 * 1024;

// TX_FILE_ID_DIZ is set to 1 and this build reads archives; set to 1 in a build without the
// archive library, it is named once on standard error as not built in.
bool FileIdDizWanted();

// Whether this build reads archives: built with libarchive (the CMake option TX_ARCHIVE).
bool ArchivesReadable();

// The description the FILE_ID.DIZ of the archive at `path` (the board's form, areaPath +
// fileName) gives; empty when there is none, always in a build without the archive library.
// REQUIRES: `path` names a plain file.
std::string ArchiveDescription(std::string_view path);

// The description a DIZ's bytes give; empty when they give none.
std::string DescriptionFromDiz(std::string_view diz);

}  // namespace tx::post
