// Appending an entry to the node's activity log (its name and lines are activity_lines.cpp).
#include <cstdint>
#include <span>

#include "bbsdb/activity_log.h"
#include "frame/frame.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace tx::bbsdb {

namespace {

constexpr int kLostEntryRow = 21;

// Stops at the first failure and returns its error; lines written before it stay in the log.
int WriteLines(platform::FileHandle handle, std::span<const std::string> lines) {
  for (const std::string& line : lines) {
    const std::string text = line + "\r\n";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
    uint32_t written = 0;
    const int error = platform::WriteFile(handle, bytes, written);
    if (error != 0) return error;
    // A write can report success and still store fewer bytes, as on a full disk, so the count is
    // checked too.
    if (written != bytes.size()) return platform::kIoShortWrite;
  }
  return 0;
}

// Opens the existing log, writes at its end and closes it: the DOS error, 0 on success.
int AppendToLog(const std::string& name, std::span<const std::string> lines) {
  platform::FileHandle handle = platform::kNoHandle;
  int error = platform::OpenFile(name, platform::OpenMode::ReadWriteDenyNone, handle);
  if (error != 0) return error;
  uint32_t end = 0;
  error = platform::SeekFileEnd(handle, end);
  // A failed seek skips the writing, since the position would be unknown and older entries could
  // be overwritten.
  if (error == 0) error = WriteLines(handle, lines);
  // Once opened, the handle is closed on every path. The first error wins; the close error counts
  // only when seek and writes succeeded.
  const int closeError = platform::CloseFile(handle);
  return error != 0 ? error : closeError;
}

}  // namespace

bool AppendActivityLines(uint8_t node, std::span<const std::string> lines) {
  const std::string name = ActivityLogName(frame::HomePath, node);
  const int error = AppendToLog(name, lines);
  if (error == 0) return true;
  // "ACTIVITY." has nine characters and the extension three, so the last 12 are the bare file
  // name, and the subtraction cannot go below zero even with an empty HomePath.
  std::string shortName = name.substr(name.size() - 12);
  platform::WriteAt("Activity log " + shortName + " not written (error " +
                        std::to_string(error) + ")",
                    kLostEntryRow, 1, frame::kYellow);
  return false;
}

}  // namespace tx::bbsdb
