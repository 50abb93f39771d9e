// STATUS.LOG as the transfer program (or a hostile caller's file name) may leave it.
#include <string>
#include <string_view>
#include <vector>

#include "bbsdb/status_log.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

namespace tx::fuzz {

namespace {

using bbsdb::StatusLogEntry;
using bbsdb::StatusNameForm;

constexpr size_t kLongestLine = 255;

// The lines of `text` as the reader must see them: ended by CR LF, LF or CR, cut to 255.
std::vector<std::string> ModelLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Empty text gives no lines, and an end at the very end of the text adds no empty one. LF CR
  // counts as two ends: "h 1\n\rx" gives "h 1", an empty line and "x".
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    // The characters past the limit are dropped, not carried into another line, because start
    // moves on from the real end.
    lines.emplace_back(text.substr(start, std::min(end - start, kLongestLine)));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      ++end;
    }
    start = end + 1;
  }
  return lines;
}

// These limits hold for any line, however malformed; only the file name's limit depends on the
// form, 12 characters when cut and 64 when whole.
void RequireSoundEntry(const StatusLogEntry& entry, StatusNameForm form) {
  Require(entry.direction.size() <= 1, "direction longer than one letter");
  Require(entry.cpsText.size() <= 4, "rate longer than its columns");
  Require(entry.filePath.size() <= 128, "path longer than its columns");
  Require(entry.fileName.size() <= (form == StatusNameForm::CutTo12 ? 12u : 64u),
          "file name longer than its form");
  Require(entry.fileName != "." && entry.fileName != "..", "a directory taken for a file name");
  for (char c : entry.fileName) {
    Require(c != '\\' && c != '/' && c != ':' && c != '\0', "file name with a separator");
    Require(!(c >= 'a' && c <= 'z'), "file name not upper-cased");
  }
}

bool SameEntry(const StatusLogEntry& a, const StatusLogEntry& b) {
  return a.direction == b.direction && a.cpsText == b.cpsText && a.filePath == b.filePath &&
         a.fileName == b.fileName;
}

}  // namespace

void FuzzStatusLog(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = (ScratchDirectory() / "STATUS.LOG").string();
  WriteBytes(path, {data, size});
  const std::vector<std::string> lines = ModelLines(text);
  // The reader takes no handle, so its state is its own: each form opens the file afresh and
  // closes it before the next.
  for (StatusNameForm form : {StatusNameForm::CutTo12, StatusNameForm::Whole}) {
    bbsdb::OpenStatusLog(path, form);
    size_t read = 0;
    while (!bbsdb::StatusLogAtEnd()) {
      // Checked before lines[read] is used below; it also stops a reader that never reports the
      // end.
      Require(read < lines.size(), "more lines read than the file holds");
      StatusLogEntry entry = bbsdb::ReadStatusEntry();
      RequireSoundEntry(entry, form);
      // Parsing the model's line directly leaves only the reader's line splitting and cutting to
      // differ, so a parsing mistake common to both is left to RequireSoundEntry.
      Require(SameEntry(entry, bbsdb::ParseStatusLine(lines[read], form)),
              "a line read from the file differs from the line itself");
      ++read;
    }
    Require(read == lines.size(), "fewer lines read than the file holds");
    bbsdb::CloseStatusLog();
  }
}

}  // namespace tx::fuzz
