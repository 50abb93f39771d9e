// Replacing a file whole, so no reader ever finds it empty or half-written.
//
// The new content goes to a new file beside the target (same directory, the target's name with
// ".new" added, or ".new1" to ".new99" when such files are there already). Once complete it is
// committed to the disk and renamed over the target in one step. Invariants:
//   1. Until CompleteReplacement succeeds the target holds its old bytes; after it, the new ones.
//   2. A replaced target keeps its permission bits; a new one gets the host's default (0666 less
//      the umask).
//   3. After a failed step and AbandonReplacement no new file is left behind.
// A target that exists but cannot be opened for writing (a read-only file, a directory) is
// refused before anything is created: the program may not replace what it could not rewrite.
// Every step answers 0 or the run-time I/O error number (platform/dos_error.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace tx::setup {

struct FileReplacement {
  std::string target;
  std::string newFile;  // empty until created
  platform::FileHandle handle = platform::kNoHandle;
};

int BeginReplacement(std::string_view target, FileReplacement& replacement);
// A write of fewer bytes than given (a full disk) is error 101.
int WriteReplacement(FileReplacement& replacement, std::string_view bytes);
// Commits the new file, closes it and renames it over the target.
int CompleteReplacement(FileReplacement& replacement);
// After a failed step: closes and erases the new file. The target is untouched.
void AbandonReplacement(FileReplacement& replacement);

// The unguarded I/O failure of a replacement of `target`, with the sysop's line naming it; for an
// access denied the line says what the host finds there (a directory, no write permission, ...).
[[noreturn]] void StopReplacing(std::string_view target, int ioError);

// The whole replacement of `target` by `bytes`; a failing step is an unguarded I/O failure that
// ends the process after the new file is removed.
void ReplaceFileOrStop(std::string_view target, std::string_view bytes);

}  // namespace tx::setup
