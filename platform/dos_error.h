// DOS error numbers and the run-time I/O error numbers built from them.
//
// File calls of files.h answer with a DOS error number, 0 on success. The host's errno is mapped:
//   ENOENT 2 (3 when a directory of the path is missing), ENOTDIR/ENAMETOOLONG 3, EMFILE/ENFILE 4,
//   EACCES/EPERM/EROFS/EISDIR 5, EBADF 6, ENOMEM 8, a lock held elsewhere 33, EEXIST 80.
//   EIO, ENXIO, ENODEV, ENOMEDIUM are "drive not ready": the critical-error handler is called
//   with code 2 and the call fails with 21. EAGAIN, EWOULDBLOCK, EDEADLK, ENOLCK, EBUSY are a temporary situation:
//   the critical-error handler is called with code 12 and error class 2, and the call fails with
//   32. Anything else is 31 (general failure).
#pragma once

#include <string_view>

namespace tx::platform {

inline constexpr int kDosOk = 0;
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyOpenFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidHandle = 6;
inline constexpr int kDosNotEnoughMemory = 8;
inline constexpr int kDosAccessModeRefused = 12;
inline constexpr int kDosDriveNotReady = 21;
inline constexpr int kDosGeneralFailure = 31;
inline constexpr int kDosSharingViolation = 32;
inline constexpr int kDosLockViolation = 33;
inline constexpr int kDosFileExists = 80;

// Run-time I/O error numbers: the exit status of an unguarded I/O failure.
inline constexpr int kIoReadPastEnd = 100;
inline constexpr int kIoShortWrite = 101;
inline constexpr int kIoFileNotOpen = 103;
inline constexpr int kIoDriveNotReady = 152;

// The run-time error number of a failed file call: the DOS error, except drive not ready (152).
int IoErrorFromDos(int dosError);

// What a run-time I/O error number (or a DOS error number) means, for a sysop: "access denied".
std::string_view IoErrorText(int ioError);

}  // namespace tx::platform
