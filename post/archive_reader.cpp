// The FILE_ID.DIZ reader built with libarchive (TX_ARCHIVE).
#include "post/archive_description.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/files.h"

namespace tx::post {
namespace {

constexpr int kMostEntries = 4096;
constexpr int64_t kMostBytesRead = int64_t{4} << 20;
constexpr size_t kPiece = 16 * 1024;
constexpr std::string_view kDizName = "FILE_ID.DIZ";
// The error number given with a read that failed (libarchive's own "miscellaneous").
constexpr int kNoErrno = -1;

// The archive's bytes as libarchive asks for them: read in pieces, skipped and sought over
// without reading, all within the file and within the read bound.
struct ArchiveSource {
  platform::FileHandle handle = platform::kNoHandle;
  int64_t size = 0;
  int64_t position = 0;
  // Grows only in ReadPiece: bytes skipped or sought over are free, while a range read again after
  // a seek counts again.
  int64_t bytesRead = 0;
  std::array<uint8_t, kPiece> piece{};
};

// Hands libarchive a pointer into source.piece, so each read overwrites the piece before it.
// Returning 0 means the archive's end, which is tested ahead of the bound: a file of exactly 4 MiB
// still ends normally.
la_ssize_t ReadPiece(archive* reader, void* data, const void** block) {
  ArchiveSource& source = *static_cast<ArchiveSource*>(data);
  *block = source.piece.data();
  if (source.position >= source.size) return 0;
  uint32_t got = 0;
  // The bound is checked before reading: 256 full pieces of 16 KiB reach 4 MiB and a further read
  // fails. The cast loses nothing, as position is below a size that came from a uint32_t.
  if (source.bytesRead >= kMostBytesRead ||
      platform::ReadFileAt(source.handle, static_cast<uint32_t>(source.position), source.piece,
                           got) != 0) {
    archive_set_error(reader, kNoErrno, "archive not read");
    return ARCHIVE_FATAL;
  }
  source.position += got;
  source.bytesRead += got;
  return static_cast<la_ssize_t>(got);
}

// A request beyond the end is shortened to what is left: at position 90 of 100, 50 skips 10. A
// negative one skips 0.
la_int64_t SkipBytes(archive*, void* data, la_int64_t request) {
  ArchiveSource& source = *static_cast<ArchiveSource*>(data);
  const int64_t skipped = std::clamp<int64_t>(request, 0, source.size - source.position);
  source.position += skipped;
  return skipped;
}

la_int64_t SeekTo(archive*, void* data, la_int64_t offset, int whence) {
  ArchiveSource& source = *static_cast<ArchiveSource*>(data);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source.position : source.size;
  // Compares differences, not base + offset, so a huge offset cannot overflow. With size 100,
  // SEEK_END and -22 give 78, while -101 is refused.
  if (offset < -base || offset > source.size - base) return ARCHIVE_FATAL;
  source.position = base + offset;
  return source.position;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return upper(x) == upper(y);
         });
}

bool IsTopLevelDiz(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  // The whole stored path is compared, so DOCS/FILE_ID.DIZ does not match.
  return name != nullptr && archive_entry_filetype(entry) == AE_IFREG &&
         SameLetters(name, kDizName);
}

// The entry's bytes, at most kLargestDiz of them; false when it holds more or cannot be read.
bool ReadDiz(archive* reader, archive_entry* entry, std::string& diz) {
  // A stated size over the limit is refused before anything is unpacked. It may be missing or
  // wrong, so the loop below counts the real bytes too.
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > int64_t{kLargestDiz}) {
    return false;
  }
  std::array<char, 4096> piece{};
  for (;;) {
    const la_ssize_t got = archive_read_data(reader, piece.data(), piece.size());
    if (got < 0) return false;
    if (got == 0) return true;
    if (diz.size() + static_cast<size_t>(got) > kLargestDiz) return false;
    diz.append(piece.data(), static_cast<size_t>(got));
  }
}

// The first matching entry decides: if it cannot be read, no later one is tried. The archive's end
// is neither OK nor WARN, so it gives false too.
bool FindDiz(archive* reader, std::string& diz) {
  if (archive_read_open1(reader) != ARCHIVE_OK) return false;
  archive_entry* entry = nullptr;
  for (int n = 0; n < kMostEntries; ++n) {
    const int result = archive_read_next_header(reader, &entry);
    if (result != ARCHIVE_OK && result != ARCHIVE_WARN) return false;
    if (IsTopLevelDiz(entry)) return ReadDiz(reader, entry, diz);
  }
  return false;
}

archive* NewReader(ArchiveSource& source) {
  archive* reader = archive_read_new();
  if (reader == nullptr) return nullptr;
  // A ZIP's directory lies at the end of the file, so this reader needs the seek callback set
  // below.
  archive_read_support_format_zip_seekable(reader);
  archive_read_support_format_lha(reader);
  archive_read_support_format_rar(reader);
  archive_read_set_callback_data(reader, &source);
  archive_read_set_read_callback(reader, ReadPiece);
  archive_read_set_skip_callback(reader, SkipBytes);
  archive_read_set_seek_callback(reader, SeekTo);
  return reader;
}

}  // namespace

bool ArchivesReadable() { return true; }

std::string ArchiveDescription(std::string_view path) {
  ArchiveSource source;
  if (platform::OpenFile(path, platform::OpenMode::ReadOnlyDenyNone, source.handle) != 0) {
    return {};
  }
  uint32_t size = 0;
  std::string diz;
  bool found = false;
  if (platform::FileSize(source.handle, size) == 0) {
    source.size = size;
    archive* reader = NewReader(source);
    found = reader != nullptr && FindDiz(reader, diz);
    // Freed before the handle is closed, since the reader's callbacks use source.handle.
    if (reader != nullptr) archive_read_free(reader);
  }
  platform::CloseFile(source.handle);
  return found ? DescriptionFromDiz(diz) : std::string();
}

}  // namespace tx::post
