/*
 * Ends a run with a message and chooses its exit status, and explains on the side why a file could
 * not be opened. Two flags steer the status: one set from the host setting at the start, the other
 * once lock retries run out. Both are looked at only when the stop happens, so they must be set
 * before the stop they are meant to affect.
 */
#include "frame/fatal_error.h"

#include "engine/status.h"
#include "frame/screen_attributes.h"
#include "platform/dos_error.h"
#include "platform/environment.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::frame {

namespace {

bool statusNamesKind = false;
bool lockGivenUp = false;

}  // namespace

void ReadFatalStatusSetting() {
  std::string value;
  statusNamesKind = platform::Setting("TX_FATAL_STATUS", value) && value == "1";
  if (!statusNamesKind && !value.empty() && value != "0") {
    platform::WarnSetting("TX_FATAL_STATUS", "neither 1 nor 0; every stop ends with status 0");
  }
}

int StopStatus(StopKind kind) { return statusNamesKind ? static_cast<int>(kind) : 0; }

void StopProgram(StopKind kind) { platform::EndProcess(StopStatus(kind)); }

void NoteLockGivenUp() { lockGivenUp = true; }

void FatalError(std::string_view message, StopKind kind) {
  platform::WriteAt("* ERROR * ", kErrorRow, 1, kLightRed);
  std::string text(message);
  text += std::to_string(engine::EngineStatus.ErrorCode);
  // The prefix above fills columns 1 to 10, so the message joins it at column 11.
  platform::WriteAt(text, kErrorRow, 11, kWhite);
  // Only a plain Failure becomes Busy; a Memory or MissingFile stop keeps its kind even after a
  // lock was given up.
  StopProgram(kind == StopKind::Failure && lockGivenUp ? StopKind::Busy : kind);
}

std::string FileTrouble(std::string_view path, platform::OpenMode mode, int dosError) {
  if (HoldsZero(path)) return std::string(kZeroInPath);
  platform::DirectoryEntry entry;
  if (const int error = platform::FindDirectoryEntry(path, entry); error != platform::kDosOk) {
    return std::string(platform::IoErrorText(error));
  }
  if (entry.directory) return "a directory stands in its place";
  if (!entry.regular) return "not a plain file (a FIFO, a device or a socket stands in its place)";
  platform::FileHandle handle = platform::kNoHandle;
  // Opening again for reading alone tells the two denials apart: if this fails, reading is
  // refused; if it works and `mode` wanted more, writing is what was refused.
  if (platform::OpenFile(path, platform::OpenMode::ReadOnlyDenyNone, handle) != platform::kDosOk) {
    return "access denied: the program's user may not read it";
  }
  platform::CloseFile(handle);
  if (mode != platform::OpenMode::ReadOnlyDenyNone) {
    return "access denied: it may not be written (a read-only file, directory or file system)";
  }
  return std::string(platform::IoErrorText(dosError));
}

bool HoldsZero(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string ShownPath(std::string_view path) {
  const size_t zero = path.find('\0');
  if (zero == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, zero)) + "\\0...";
}

void TellFileTrouble(std::string_view path, platform::OpenMode mode, int dosError) {
  platform::TellSysop(ShownPath(path) + ": " + FileTrouble(path, mode, dosError));
}

}  // namespace tx::frame
