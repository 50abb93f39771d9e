/*
 * Turns DOS error numbers into run-time ones and either kind into words for a sysop. One switch
 * can serve both because the constants it lists do not overlap: the DOS ones end at 80, the
 * run-time ones start at 100.
 */
#include "platform/dos_error.h"

namespace tx::platform {

int IoErrorFromDos(int dosError) {
  // Only 21 changes, to 152; 5 stays 5 and success stays 0.
  return dosError == kDosDriveNotReady ? kIoDriveNotReady : dosError;
}

// The texts are string literals, so the returned view stays valid for the whole run.
std::string_view IoErrorText(int ioError) {
  switch (ioError) {
    case kDosFileNotFound: return "file not found";
    case kDosPathNotFound: return "path not found";
    case kDosTooManyOpenFiles: return "too many open files";
    case kDosAccessDenied: return "access denied";
    case kDosInvalidHandle: return "invalid handle";
    case kDosNotEnoughMemory: return "not enough memory";
    case kDosAccessModeRefused: return "access mode refused";
    case kDosGeneralFailure: return "general failure";
    case kDosSharingViolation: return "in use elsewhere (a temporary conflict)";
    case kDosLockViolation: return "a part of it is locked by another program";
    case kDosFileExists: return "the file exists";
    case kIoReadPastEnd: return "read past the end of the file";
    case kIoShortWrite: return "write failed or cut short (the disk may be full)";
    case kIoFileNotOpen: return "file not open";
    case kIoDriveNotReady: return "drive not ready";
    default: return "I/O error";
  }
}

}  // namespace tx::platform
