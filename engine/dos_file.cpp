#include "engine/dos_file.h"

#include <algorithm>
#include <array>

#include "engine/error_numbers.h"
#include "engine/status.h"
#include "platform/dos_error.h"

namespace tx::engine {

namespace {

constexpr uint32_t kBlockPiece = 65520;
constexpr uint32_t kZeroPiece = 1024;

// Returning false lets a caller set the error and leave in one statement.
bool Fail(int16_t code) {
  SetError(code);
  return false;
}

// Invalid handle is 9904, anything else 10140: the mapping of close, seek, read and write.
// Only a sharing or lock violation is a conflict with another node.
bool HandleStepResult(int dosResult) {
  // The critical flags are looked at even when the call answered kDosOk, because a handler may
  // have raised one during a call that seems to have succeeded.
  if (CheckCriticalError(dosResult)) return false;
  if (dosResult == platform::kDosOk) return true;
  if (dosResult == platform::kDosSharingViolation || dosResult == platform::kDosLockViolation) {
    SetConflict(kErrSystem);
    return false;
  }
  return Fail(dosResult == platform::kDosInvalidHandle ? kErrInvalidHandle : kErrSystem);
}

// A position outside the 32-bit file range cannot be reached: it reads as the end of the file.
bool Reachable(int64_t position, size_t length, int16_t unreachable) {
  // The end offset is computed in 64 bits so that it cannot wrap. Position 4294967290 with length
  // 5 ends at 4294967295 and passes; length 6 is refused. The check comes before the casts to
  // uint32_t in TransferInPieces, which would otherwise turn such an offset into a low one.
  if (position < 0 || position + static_cast<int64_t>(length) > UINT32_MAX) return Fail(unreachable);
  return true;
}

// Clearing SystemPosition matters as much as clearing Position: SeekDosFile skips the system call
// when the two agree, and after a failure the old value may no longer be true.
void Forget(DosFile& file) {
  file.Position = -1;
  file.SystemPosition = -1;
}

// Before a transfer at the current position: the descriptor goes where the engine stands.
bool SyncSystemPosition(DosFile& file) {
  // With an unknown Position there is nowhere to move to, so the transfer runs wherever the
  // descriptor stands and the position stays unknown afterwards.
  if (file.Position < 0 || file.Position == file.SystemPosition) return true;
  return SeekDosFile(file, static_cast<uint32_t>(file.Position));
}

// One piece of a positioned transfer: fewer bytes than asked is the end of the file (reading)
// or a full disk (writing).
bool ReadPieceAt(DosFile& file, uint32_t position, std::span<uint8_t> piece) {
  uint32_t bytesRead = 0;
  if (!HandleStepResult(platform::ReadFileAt(file.Handle, position, piece, bytesRead))) {
    return false;
  }
  if (bytesRead < piece.size()) return Fail(kErrReadPastEnd);
  return true;
}

bool WritePieceAt(DosFile& file, uint32_t position, std::span<const uint8_t> piece) {
  uint32_t bytesWritten = 0;
  // Set before the call, since a write that fails or falls short may still have changed the file
  // and needs a commit.
  file.Uncommitted = true;
  if (!HandleStepResult(platform::WriteFileAt(file.Handle, position, piece, bytesWritten))) {
    return false;
  }
  if (bytesWritten < piece.size()) return Fail(kErrShortWrite);
  return true;
}

}  // namespace

void SetUpDosFile(DosFile& file, std::string_view name) {
  file.Name = name;
  file.Handle = platform::kNoHandle;
  file.Position = -1;
}

bool CheckCriticalError(int dosResult) {
  // Drive-not-ready outranks a temporary situation when both are noted. Both flags are cleared, so
  // one event fails one step and does not spill over into the next call.
  if (DriveNotReadyFlag || dosResult == platform::kDosDriveNotReady) {
    DriveNotReadyFlag = false;
    TemporaryErrorFlag = false;
    SetError(kErrDriveNotReady);
    return true;
  }
  if (TemporaryErrorFlag) {
    TemporaryErrorFlag = false;
    SetConflict(kErrSystem);
    return true;
  }
  return false;
}

namespace {

// A create's failure: 3 path not found -> 9900, any other -> 10140.
int16_t CreateError(int result) {
  return result == platform::kDosPathNotFound ? kErrPathNotFound : kErrSystem;
}

// An open's failure: 2 file or 3 path not found -> 9903, 12 access mode refused -> 9908, any
// other -> 10140.
int16_t OpenError(int result) {
  switch (result) {
    case platform::kDosFileNotFound:
    case platform::kDosPathNotFound:
      return kErrFileNotFound;
    case platform::kDosAccessModeRefused:
      return kErrAccessModeRefused;
    default:
      return kErrSystem;
  }
}

// The answer of a create or an open call: the handle, standing at 0, or the failure: a critical
// error first, 4 too many open files -> 9901, any other as `failureOf` maps it.
bool TakeHandle(DosFile& file, int result, platform::FileHandle handle,
                int16_t (*failureOf)(int)) {
  if (CheckCriticalError(result)) return false;
  if (result == platform::kDosTooManyOpenFiles) return Fail(kErrTooManyOpenFiles);
  if (result != platform::kDosOk) return Fail(failureOf(result));
  file.Handle = handle;
  file.Position = 0;
  file.SystemPosition = 0;
  return true;
}

bool OpenDosFileIn(DosFile& file, platform::OpenMode mode) {
  platform::FileHandle handle = platform::kNoHandle;
  const int result = platform::OpenFile(file.Name, mode, handle);
  return TakeHandle(file, result, handle, OpenError);
}

}  // namespace

bool CreateDosFile(DosFile& file) {
  platform::FileHandle handle = platform::kNoHandle;
  const int result = platform::CreateFile(file.Name, handle);
  return TakeHandle(file, result, handle, CreateError);
}

bool CreateNewDosFile(DosFile& file, bool& existed) {
  platform::FileHandle handle = platform::kNoHandle;
  const int result = platform::CreateNewFile(file.Name, handle);
  existed = result == platform::kDosFileExists;
  return existed || TakeHandle(file, result, handle, CreateError);
}

bool OpenDosFile(DosFile& file, bool shared) {
  return OpenDosFileIn(file, shared ? platform::OpenMode::ReadWriteDenyNone
                                    : platform::OpenMode::Compatibility);
}

bool OpenDosFileForReading(DosFile& file) {
  return OpenDosFileIn(file, platform::OpenMode::ReadOnlyDenyNone);
}

void MapDosFileForReads(const DosFile& file) { platform::MapFileForReads(file.Handle); }

bool CloseDosFile(DosFile& file) {
  int result = platform::CloseFile(file.Handle);
  // The positions are dropped whatever the answer, but the handle is cleared only after a good
  // close, so after a failure the DosFile still carries it.
  Forget(file);
  if (!HandleStepResult(result)) return false;
  file.Handle = platform::kNoHandle;
  return true;
}

bool EraseDosFile(const DosFile& file) {
  int result = platform::EraseFile(file.Name);
  if (CheckCriticalError(result)) return false;
  if (result == platform::kDosOk) return true;
  bool missing = result == platform::kDosFileNotFound || result == platform::kDosPathNotFound;
  return Fail(missing ? kErrFileNotFound : kErrSystem);
}

bool SeekDosFile(DosFile& file, uint32_t position) {
  // The comparison is made in 64 bits, so an unknown position of -1 matches no offset, not even
  // 4294967295, and the host is asked. On a match Position is still set, because block transfers
  // may have moved it elsewhere.
  if (file.SystemPosition == position) {
    file.Position = position;
    return true;
  }
  if (!HandleStepResult(platform::SeekFile(file.Handle, position))) {
    Forget(file);
    return false;
  }
  file.Position = file.SystemPosition = position;
  return true;
}

bool SeekDosFileEnd(DosFile& file, uint32_t& position) {
  if (!HandleStepResult(platform::SeekFileEnd(file.Handle, position))) {
    Forget(file);
    return false;
  }
  file.Position = file.SystemPosition = position;
  return true;
}

bool ReadDosFile(DosFile& file, std::span<uint8_t> buffer, uint32_t& bytesRead) {
  bytesRead = 0;
  if (!SyncSystemPosition(file)) return false;
  if (!HandleStepResult(platform::ReadFile(file.Handle, buffer, bytesRead))) {
    Forget(file);
    return false;
  }
  // Advances by what actually arrived: 20 bytes read of 50 asked at offset 100 leave both
  // positions at 120. A short read, even of 0 bytes, is a success here; ReadExact is the step that
  // turns it into an error.
  if (file.Position >= 0) file.Position = file.SystemPosition = file.Position + bytesRead;
  return true;
}

bool ReadExact(DosFile& file, std::span<uint8_t> buffer) {
  uint32_t bytesRead = 0;
  if (!ReadDosFile(file, buffer, bytesRead)) return false;
  if (bytesRead < buffer.size()) return Fail(kErrReadPastEnd);
  return true;
}

bool WriteExact(DosFile& file, std::span<const uint8_t> data) {
  uint32_t bytesWritten = 0;
  file.Uncommitted = true;
  if (!SyncSystemPosition(file)) return false;
  if (!HandleStepResult(platform::WriteFile(file.Handle, data, bytesWritten))) {
    Forget(file);
    return false;
  }
  // Updated before the length test, so after a short write the positions still match the
  // descriptor, which stands behind the bytes that did go out.
  if (file.Position >= 0) file.Position = file.SystemPosition = file.Position + bytesWritten;
  if (bytesWritten < data.size()) return Fail(kErrShortWrite);
  return true;
}

bool FileExists(const DosFile& file) {
  int result = platform::QueryFile(file.Name);
  if (CheckCriticalError(result)) return false;
  // Any other answer is a plain false with no error set, so a caller tells "not there" from a
  // critical error by the status.
  return result == platform::kDosOk;
}

// No drive-not-ready here: a commit that failed is never one to retry, since the host may then
// report as committed what never reached the disk. Its critical error is answered by this step.
bool FlushDosFile(DosFile& file, bool shared) {
  int result = platform::CommitFile(file.Handle);
  if (result == platform::kDosOk) {
    file.Uncommitted = false;
    return true;
  }
  // The flags are dropped here because CheckCriticalError is not called; left standing, they would
  // fail the next, unrelated step. Uncommitted stays true, as nothing is known to have reached the
  // disk.
  DriveNotReadyFlag = false;
  TemporaryErrorFlag = false;
  if (shared) return Fail(kErrSharedFlush);
  return Fail(result == platform::kDosInvalidHandle ? kErrInvalidHandle : kErrSystem);
}

namespace {

// Moves `count` bytes at `position` in pieces of at most `pieceSize`; `transfer(at, done, piece)`
// moves one piece. Stops at the first failure; after a good block the position follows it.
template <typename Transfer>
bool TransferInPieces(DosFile& file, int64_t position, size_t count, size_t pieceSize,
                      Transfer transfer) {
  // 70000 bytes in pieces of 65520 go as 65520 at offset 0 of the buffer and 4480 at offset 65520.
  // A count of 0 makes no system call and merely sets Position.
  for (size_t done = 0; done < count;) {
    size_t piece = std::min(pieceSize, count - done);
    if (!transfer(static_cast<uint32_t>(position + done), done, piece)) {
      // Earlier pieces may already have been moved, so a failed block can be partly read or
      // written.
      Forget(file);
      return false;
    }
    done += piece;
  }
  // SystemPosition is left as it was, and the difference makes the next sequential step seek
  // first.
  file.Position = position + static_cast<int64_t>(count);
  return true;
}

}  // namespace

bool ReadBlock(DosFile& file, int64_t position, std::span<uint8_t> buffer) {
  if (!Reachable(position, buffer.size(), kErrReadPastEnd)) return false;
  return TransferInPieces(file, position, buffer.size(), kBlockPiece,
                          [&](uint32_t at, size_t done, size_t piece) {
                            return ReadPieceAt(file, at, buffer.subspan(done, piece));
                          });
}

bool WriteBlock(DosFile& file, int64_t position, std::span<const uint8_t> data) {
  if (!Reachable(position, data.size(), kErrShortWrite)) return false;
  return TransferInPieces(file, position, data.size(), kBlockPiece,
                          [&](uint32_t at, size_t done, size_t piece) {
                            return WritePieceAt(file, at, data.subspan(done, piece));
                          });
}

bool ZeroFill(DosFile& file, int64_t position, uint32_t count) {
  // One static block of zeros serves every piece, so no buffer of `count` bytes is needed: 2500
  // bytes go out as 1024, 1024 and 452.
  static constexpr std::array<uint8_t, kZeroPiece> kZeros{};
  if (!Reachable(position, count, kErrShortWrite)) return false;
  return TransferInPieces(file, position, count, kZeroPiece,
                          [&](uint32_t at, size_t, size_t piece) {
                            return WritePieceAt(file, at, std::span(kZeros).first(piece));
                          });
}

}  // namespace tx::engine
