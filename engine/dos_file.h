// The system file steps: one operating-system file as the engine keeps it, and the steps over
// the platform's file calls that turn a system error into an engine error.
//
// Every step but FlushDosFile first runs CheckCriticalError: a drive that is not ready (the flag
// set by the critical-error handler, or the call's own drive-not-ready answer) fails the step
// with 10110; a temporary situation noted by the network handler fails it with 10140. Only then
// is the call's own result mapped. Each step returns EngineStatus.Ok and does not clear the
// status first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tx::engine {

struct DosFile {
  platform::FileHandle Handle = platform::kNoHandle;
  std::string Name;
  // Where the file stands for the engine (-1: not known), and where the host's descriptor
  // stands. ReadBlock, WriteBlock and ZeroFill move only the first (one positioned system call
  // each, no seek); a step that reads or writes at the current position first brings the
  // descriptor there, and a seek to where it already stands costs no system call.
  int64_t Position = -1;
  int64_t SystemPosition = -1;
  // Written through this handle since its last commit (FlushDosFile).
  bool Uncommitted = false;
};

// Names the file; Handle := closed. The name is kept whole: host paths routinely exceed the
// 64 characters of the DOS field, and a cut name would open another file.
void SetUpDosFile(DosFile& file, std::string_view name);

// True (and EngineStatus set to 10110 or 10140, both flags cleared) when a critical error
// stands for the call that answered `dosResult`. A 10140 of a temporary situation (another
// node's lock, a busy share) is marked EngineStatus.Conflict; a call the host refused for good
// (access denied; a FIFO, a device or a directory where a file belongs) is not: only the first
// is worth a retry.
bool CheckCriticalError(int dosResult);

bool CreateDosFile(DosFile& file);
// Creates the file only when it is not there yet, never truncating one that is: existed := it
// was there (the step then succeeds and leaves the file closed and untouched).
bool CreateNewDosFile(DosFile& file, bool& existed);
// Read/write; deny-none when `shared`, compatibility mode otherwise.
bool OpenDosFile(DosFile& file, bool shared);
// Read-only, deny-none: for the tools that look at a database without changing it, so that a
// read-only copy can be inspected and no step can write by mistake.
bool OpenDosFileForReading(DosFile& file);
bool CloseDosFile(DosFile& file);
bool EraseDosFile(const DosFile& file);
bool SeekDosFile(DosFile& file, uint32_t position);
bool SeekDosFileEnd(DosFile& file, uint32_t& position);
bool ReadDosFile(DosFile& file, std::span<uint8_t> buffer, uint32_t& bytesRead);
// Fewer bytes than asked: 10070.
bool ReadExact(DosFile& file, std::span<uint8_t> buffer);
// Fewer bytes than asked: 10075. An empty write cuts the file at the current position.
bool WriteExact(DosFile& file, std::span<const uint8_t> data);
// The attribute query. False also when CheckCriticalError failed (EngineStatus then tells).
bool FileExists(const DosFile& file);
// Commits the file's data and length (fsync). A failed commit fails the step: 10150 if
// `shared`, else 9904 for an invalid handle and 10140 for anything else, a drive that is not
// ready included (no critical-error check here: never a retry). The DOS fallback of closing and
// opening the file again commits nothing on the host and would drop the byte-range locks held
// through the handle, so it is not taken.
bool FlushDosFile(DosFile& file, bool shared);

// Seek, then move the bytes in pieces of at most 65520 bytes; stops at the first failure. The
// file then stands after the last byte moved.
bool ReadBlock(DosFile& file, int64_t position, std::span<uint8_t> buffer);
bool WriteBlock(DosFile& file, int64_t position, std::span<const uint8_t> data);
// Seek, then write `count` zero bytes in pieces of 1024.
bool ZeroFill(DosFile& file, int64_t position, uint32_t count);

}  // namespace tx::engine
