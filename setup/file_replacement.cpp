/*
 * Swaps a file's content for new bytes by way of a second file that is renamed over the first.
 * BeginReplacement, WriteReplacement and CompleteReplacement run in that order on one
 * FileReplacement, whose handle and newFile record what is still open and what still has to be
 * removed. Each returns 0 or an I/O error; after an error the caller must run AbandonReplacement,
 * which cleans up from those two fields.
 */
#include "setup/file_replacement.h"

#include <cstdint>
#include <span>

#include "frame/fatal_error.h"
#include "platform/dos_error.h"
#include "platform/process_end.h"

namespace tx::setup {

namespace {

constexpr int kNewFileNames = 100;

std::string NewFileName(std::string_view target, int attempt) {
  std::string name = std::string(target) + ".new";
  if (attempt > 0) name += std::to_string(attempt);
  return name;
}

int IoError(int dosError) {
  return dosError == platform::kDosOk ? 0 : platform::IoErrorFromDos(dosError);
}

// The target's permission bits when it exists and may be written; `exists` false when it is
// not there.
int WritableTargetMode(std::string_view target, bool& exists, uint32_t& mode) {
  exists = platform::QueryFile(target) == platform::kDosOk;
  if (!exists) return 0;
  platform::FileHandle handle = platform::kNoHandle;
  // Opened only to learn whether writing is allowed; nothing is written through this handle.
  if (int error = platform::OpenFile(target, platform::OpenMode::ReadWriteDenyNone, handle)) {
    return IoError(error);
  }
  if (int error = platform::CloseFile(handle)) return IoError(error);
  return IoError(platform::QueryFileMode(target, mode));
}

int CreateNewFileBeside(FileReplacement& replacement) {
  for (int attempt = 0; attempt < kNewFileNames; ++attempt) {
    const std::string name = NewFileName(replacement.target, attempt);
    const int error = platform::CreateNewFile(name, replacement.handle);
    if (error == platform::kDosOk) {
      // Recorded only after creation succeeds, so AbandonReplacement cannot erase a file that was
      // already there under a tried name.
      replacement.newFile = name;
      return 0;
    }
    // Only a taken name leads to the next attempt; another error ends the search at once.
    if (error != platform::kDosFileExists) return IoError(error);
  }
  return IoError(platform::kDosFileExists);
}

}  // namespace

int BeginReplacement(std::string_view target, FileReplacement& replacement) {
  replacement = FileReplacement{std::string(target), {}, platform::kNoHandle};
  bool exists = false;
  uint32_t mode = 0;
  if (int ioError = WritableTargetMode(target, exists, mode)) return ioError;
  if (int ioError = CreateNewFileBeside(replacement)) return ioError;
  if (!exists) return 0;
  // A failure here leaves the new file created and open, so the caller still has to abandon it.
  return IoError(platform::SetFileMode(replacement.handle, mode));
}

int WriteReplacement(FileReplacement& replacement, std::string_view bytes) {
  if (bytes.empty()) return 0;  // an empty write would cut the file
  uint32_t written = 0;
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      bytes.size());
  if (int error = platform::WriteFile(replacement.handle, data, written)) return IoError(error);
  return written == bytes.size() ? 0 : platform::kIoShortWrite;
}

int CompleteReplacement(FileReplacement& replacement) {
  // Committed before the rename, so the target's name does not come to stand for content still
  // waiting to reach the disk.
  if (int error = platform::CommitFile(replacement.handle)) return IoError(error);
  const int closeError = platform::CloseFile(replacement.handle);
  // Forgotten even when the close failed, so AbandonReplacement does not close it a second time.
  replacement.handle = platform::kNoHandle;
  if (closeError != platform::kDosOk) return IoError(closeError);
  // newFile stays set when the rename fails, which lets AbandonReplacement erase it.
  if (int error = platform::RenameFile(replacement.newFile, replacement.target)) {
    return IoError(error);
  }
  replacement.newFile.clear();
  return 0;
}

void AbandonReplacement(FileReplacement& replacement) {
  if (replacement.handle != platform::kNoHandle) platform::CloseFile(replacement.handle);
  replacement.handle = platform::kNoHandle;
  if (!replacement.newFile.empty()) platform::EraseFile(replacement.newFile);
  replacement.newFile.clear();
}

void StopReplacing(std::string_view target, int ioError) {
  if (ioError != platform::kDosAccessDenied) platform::RuntimeError(ioError, target);
  frame::TellFileTrouble(target, platform::OpenMode::ReadWriteDenyNone, ioError);
  platform::RuntimeError(ioError);
}

void ReplaceFileOrStop(std::string_view target, std::string_view bytes) {
  FileReplacement replacement;
  int ioError = BeginReplacement(target, replacement);
  if (ioError == 0) ioError = WriteReplacement(replacement, bytes);
  if (ioError == 0) ioError = CompleteReplacement(replacement);
  if (ioError == 0) return;
  // Cleanup comes first because StopReplacing does not return.
  AbandonReplacement(replacement);
  StopReplacing(target, ioError);
}

}  // namespace tx::setup
