/*
 * Builds a ZIP archive in a string: libarchive hands its output to a callback that appends it, and
 * one flag carries a failure past the remaining members to the cleanup.
 */
#include "fuzz/sample_archives.h"

#include <archive.h>
#include <archive_entry.h>

namespace tx::fuzz {
namespace {

la_ssize_t Collect(archive*, void* out, const void* bytes, size_t length) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

std::string ZipArchive(const std::vector<ArchiveMember>& members, bool stored) {
  std::string zip;
  archive* writer = archive_write_new();
  // Zero bytes per block turns off libarchive's output blocking, so no padding is added to the
  // string.
  bool ok = archive_write_set_format_zip(writer) == ARCHIVE_OK &&
            (!stored || archive_write_set_options(writer, "zip:compression=store") == ARCHIVE_OK) &&
            archive_write_set_bytes_per_block(writer, 0) == ARCHIVE_OK &&
            archive_write_open(writer, &zip, nullptr, Collect, nullptr) == ARCHIVE_OK;
  for (const ArchiveMember& member : members) {
    if (!ok) break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_perm(entry, 0644);
    // A fixed time keeps the clock out of the archive's bytes.
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (member.link) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, member.bytes.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(member.bytes.size()));
    }
    ok = archive_write_header(writer, entry) == ARCHIVE_OK &&
         (member.link || member.bytes.empty() ||
          archive_write_data(writer, member.bytes.data(), member.bytes.size()) ==
              static_cast<la_ssize_t>(member.bytes.size()));
    archive_entry_free(entry);
  }
  // Closing writes the central directory through Collect, so zip is complete only after this call.
  // It stands before the && so that it also runs when a member has failed.
  ok = archive_write_close(writer) == ARCHIVE_OK && ok;
  archive_write_free(writer);
  return ok ? zip : std::string();
}

}  // namespace tx::fuzz
