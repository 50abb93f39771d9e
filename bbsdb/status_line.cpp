// Parsing one line of the status log (the file side is status_log.cpp).
#include "bbsdb/file_name_case.h"
#include "bbsdb/status_log.h"
#include "platform/dos_path.h"

namespace tx::bbsdb {

namespace {

constexpr std::size_t kRateColumn = 20, kRateWidth = 4;
constexpr std::size_t kPathColumn = 51, kPathWidth = 128;
constexpr std::size_t kMaxComponent = 64;
constexpr std::size_t kUploadNameLength = 12;

// Columns `column`..`column + width - 1` (from 1), fewer when the line is shorter.
std::string_view Columns(std::string_view line, std::size_t column, std::size_t width) {
  if (line.size() < column) return {};
  return line.substr(column - 1, width);
}

std::string StripControls(std::string_view text) {
  while (!text.empty() && static_cast<uint8_t>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= 32) text.remove_suffix(1);
  return std::string(text);
}

// The host's one rule for a name from outside: what follows its last directory end; "", "."
// and ".." name no file.
std::string LastComponent(std::string_view path) {
  std::string component;
  if (!platform::OutsideFileName(path, component)) return {};
  if (component.size() > kMaxComponent) component.resize(kMaxComponent);
  return component;
}

}  // namespace

StatusLogEntry ParseStatusLine(std::string_view line, StatusNameForm form) {
  StatusLogEntry entry;
  entry.direction = StripControls(Columns(line, 1, 1));
  entry.cpsText = StripControls(Columns(line, kRateColumn, kRateWidth));
  const std::string_view field = Columns(line, kPathColumn, kPathWidth);
  entry.filePath = std::string(field.substr(0, field.find(' ')));
  entry.fileName = UpperCaseFileName(LastComponent(entry.filePath));
  if (form == StatusNameForm::CutTo12 && entry.fileName.size() > kUploadNameLength) {
    entry.fileName.resize(kUploadNameLength);
  }
  return entry;
}

}  // namespace tx::bbsdb
