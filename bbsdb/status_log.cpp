// Reading STATUS.LOG line by line (the parsing of a line is status_line.cpp).
#include <array>
#include <string>

#include "bbsdb/status_log.h"
#include "frame/frame.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::bbsdb {

namespace {

constexpr std::size_t kMaxLine = 255;

struct StatusLogFile {
  platform::FileHandle handle = platform::kNoHandle;
  StatusNameForm form = StatusNameForm::Whole;
  std::array<uint8_t, 512> buffer{};
  uint32_t filled = 0;
  uint32_t position = 0;
  std::string path;
};

StatusLogFile log;

// Refills the buffer when it is used up; false at the end of the file.
bool Refill() {
  if (log.position < log.filled) return true;
  log.position = 0;
  log.filled = 0;
  const int error = platform::ReadFile(log.handle, log.buffer, log.filled);
  if (error != 0) platform::RuntimeError(platform::IoErrorFromDos(error), log.path);
  return log.filled > 0;
}

std::string ReadLine() {
  std::string line;
  while (Refill()) {
    const char c = static_cast<char>(log.buffer[log.position++]);
    if (c == '\n') break;
    if (c == '\r') {
      if (Refill() && log.buffer[log.position] == '\n') ++log.position;
      break;
    }
    if (line.size() < kMaxLine) line.push_back(c);
  }
  return line;
}

}  // namespace

void OpenStatusLog(std::string_view path, StatusNameForm form) {
  log = StatusLogFile{};
  log.form = form;
  log.path = path;
  constexpr platform::OpenMode kMode = platform::OpenMode::ReadOnlyDenyNone;
  if (const int error = platform::OpenFile(path, kMode, log.handle); error != 0) {
    frame::TellFileTrouble(path, kMode, error);
    frame::FatalError("Can't find STATUS.LOG - aborting. ", frame::StopKind::MissingFile);
  }
}

StatusLogEntry ReadStatusEntry() { return ParseStatusLine(ReadLine(), log.form); }

bool StatusLogAtEnd() { return !Refill(); }

void CloseStatusLog() {
  if (log.handle == platform::kNoHandle) return;
  const int error = platform::CloseFile(log.handle);
  log.handle = platform::kNoHandle;
  if (error != 0) platform::RuntimeError(platform::IoErrorFromDos(error), log.path);
}

void EraseStatusLog() {
  constexpr std::string_view kBareName = "STATUS.LOG";
  // A symbolic link is erased as the link itself, never its target; a directory, a FIFO or a
  // device of that name is no status log.
  platform::DirectoryEntry entry;
  if (platform::FindDirectoryEntry(kBareName, entry) != 0) return;
  if (!entry.regular && !entry.symbolicLink) return;
  if (platform::EraseFile(kBareName) == 0) return;
  platform::ClearScreen();
  platform::WriteAt("ERROR - Could not erase STATUS.LOG", frame::kErrorRow, 1, frame::kWhite);
}

}  // namespace tx::bbsdb
