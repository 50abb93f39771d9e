// File calls with DOS semantics, and the fault seam under them.
//
// Every call answers with a DOS error number (dos_error.h), 0 on success, and maps the path
// through ResolvePath. Handles are small non-negative integers; kNoHandle marks a closed file.
// Open modes: read-only deny-none opens for reading; read/write deny-none and compatibility open
// for reading and writing (the host has no sharing modes). Byte-range locks are
// open-file-description write locks that never wait: like DOS locks they belong to the open file,
// so two opens of one file conflict, also within one process.
// A full disk (ENOSPC, EFBIG) is, as on DOS, a short write that succeeds: the caller sees fewer
// bytes written than asked. Only plain files are opened or created: a directory, a FIFO, a
// device or a socket is "access denied", answered at once (an open never waits).
//
// Fault seam: before each call the installed FaultHook (if any) is asked; it can let the call
// run, make it fail with a host errno (mapped as any real failure, critical-error handler
// included), or cut a read or write short. Tests use it to fail the n-th write, a flush, a lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tx::platform {

using FileHandle = int;
inline constexpr FileHandle kNoHandle = -1;

enum class OpenMode : uint8_t { ReadOnlyDenyNone, ReadWriteDenyNone, Compatibility };

int OpenFile(std::string_view path, OpenMode mode, FileHandle& handle);
// Creates the file, or truncates it, for reading and writing.
int CreateFile(std::string_view path, FileHandle& handle);
// Creates the file for reading and writing only when it does not exist yet, in one step that no
// other process can come between; never truncates. kDosFileExists when the file is there.
int CreateNewFile(std::string_view path, FileHandle& handle);
int CloseFile(FileHandle handle);
// Reads up to buffer.size() bytes at the file position; fewer at the end of the file.
int ReadFile(FileHandle handle, std::span<uint8_t> buffer, uint32_t& bytesRead);
// Writes at the file position. An empty write cuts the file at the position.
int WriteFile(FileHandle handle, std::span<const uint8_t> data, uint32_t& bytesWritten);
// As ReadFile and WriteFile, at `position`, leaving the file position where it was (one
// system call instead of a seek and a transfer). The seam sees them as a Read and a Write; an
// empty WriteFileAt writes nothing (it does not cut the file).
int ReadFileAt(FileHandle handle, uint32_t position, std::span<uint8_t> buffer,
               uint32_t& bytesRead);
int WriteFileAt(FileHandle handle, uint32_t position, std::span<const uint8_t> data,
                uint32_t& bytesWritten);
int SeekFile(FileHandle handle, uint32_t position);
int SeekFileEnd(FileHandle handle, uint32_t& position);
int FileSize(FileHandle handle, uint32_t& size);
int EraseFile(std::string_view path);
// The attribute query: 0 when the file exists.
int QueryFile(std::string_view path);
// The directory entry of `path`, of any kind (a file, a directory, ...), answered by the seam as
// a Query call. `date` and `time` are packed as DOS packs them, from the last change in local
// time: date (year - 1980) << 9 | month << 5 | day, time hour << 11 | minute << 5 | second / 2;
// a time before 1980 reads as 1 January 1980, 00:00:00. A size past 32 bits reads as 0xFFFFFFFF.
// A symbolic link is followed; `symbolicLink` says the name itself is one.
struct DirectoryEntry {
  uint32_t size = 0;
  uint16_t date = 0;
  uint16_t time = 0;
  bool directory = false;
  bool regular = false;  // a plain file: not a directory, FIFO, device or socket
  bool symbolicLink = false;
};
int FindDirectoryEntry(std::string_view path, DirectoryEntry& entry);
// Commits the file's data and length to the disk (fsync).
int CommitFile(FileHandle handle);
// Exclusive, non-waiting. A range held through another open answers kDosLockViolation.
// A range of length 0 locks and unlocks nothing. The host allows no write lock through a
// read-only open: it takes a read lock, which conflicts with the locks of read/write opens but
// not with those of other read-only opens.
int LockRange(FileHandle handle, uint32_t offset, uint32_t length);
int UnlockRange(FileHandle handle, uint32_t offset, uint32_t length);

// --- Reads without a system call ---
// Lets ReadFileAt answer from a shared read-only mapping of the file, where the host makes that
// as fresh as a read: on a local file system one page cache holds what every process reads and
// writes, so a mapped byte is the byte a read would give. On any other file system (statfs's
// type is not one of the local ones: NFS, SMB, FUSE, ...) the reads stay system calls. A read
// the mapping cannot answer (past the length this process has seen the file reach, a 64 KB
// stretch of the file read fewer than kReadsBeforeMapping times so far, as a page's first
// touch costs several reads, or a page another process cut off) is a system call as before, and a file cut short by another process
// never raises SIGBUS: the read sees the file's end as any read does. Only the bytes between the
// new end and the end of its 4 KB page read as zeros, until a read beyond that page or past the
// end has found the end. The seam sees it as a Map call (a fault leaves the file unmapped) and
// every read as a Read call, mapped or not. False when the reads stay system calls. The mapping
// ends with CloseFile.
bool MapFileForReads(FileHandle handle);
bool FileReadsMapped(FileHandle handle);
// Reads of a 64 KB stretch of a mapped file made by system calls before the mapping answers.
inline constexpr int kReadsBeforeMapping = 8;

// The bytes free for an unprivileged writer on the file system that holds `path` (a file or a
// directory that exists). Seen by the seam as a Query call, whose answer may name the figure.
int FreeSpace(std::string_view path, uint64_t& bytes);

// --- Replacing a file whole ---
// Renames `from` to `to` in one step that no reader can see half done; an existing file `to` is
// replaced. Both lie in one directory (the host cannot rename across file systems).
int RenameFile(std::string_view from, std::string_view to);
// The permission bits (the low twelve bits of the host's mode) of the file `path`. Seen by the
// seam as a Mode call.
int QueryFileMode(std::string_view path, uint32_t& mode);
// Gives the open file the permission bits `mode`. Seen by the seam as a Mode call.
int SetFileMode(FileHandle handle, uint32_t mode);

// --- The critical-error callback (DOS interrupt 24h) ---
// Called inside a failing call for drive-not-ready (code 2, errorClass 11 "media") and temporary
// situations (code 12, errorClass 2). The answer is only informative: the call fails either way.
struct CriticalError {
  int code;
  int errorClass;
};
inline constexpr int kCriticalDriveNotReady = 2;    // code
inline constexpr int kCriticalGeneralFailure = 12;  // code, with the temporary class
inline constexpr int kErrorClassTemporary = 2;      // extended error class "temporary situation"
inline constexpr int kErrorClassMedia = 11;         // extended error class of drive not ready
using CriticalErrorHandler = void (*)(const CriticalError&);
// Installs `handler` (null: none) and returns the one it replaces.
CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler);

// --- The fault seam ---
enum class FileCall : uint8_t {
  Open, Create, Close, Read, Write, Seek, Size, Erase, Query, Commit, Lock, Unlock, CreateNew,
  Rename, Mode, Map
};
inline constexpr int kFileCallKinds = 16;

struct FaultAnswer {
  int hostErrno = 0;          // non-zero: the call fails with this errno, nothing is done
  bool shortTransfer = false; // a read or write moves half of its bytes (rounded down)
  int64_t freeSpace = -1;     // >= 0: a FreeSpace call answers this many bytes free
};
// The hook asked before each call: `function` is called with the `context` it was installed
// with, so a test keeps its fault's state in its own object. A null function: no hook.
struct FaultHook {
  FaultAnswer (*function)(void* context, FileCall call, FileHandle handle) = nullptr;
  void* context = nullptr;
};
// Installs `hook` (`{}`: none) and returns the one it replaces.
FaultHook SetFaultHook(FaultHook hook);
// A hook on a state of the caller's own type: Function(state, call, handle).
template <auto Function, typename State>
FaultHook FaultHookOn(State& state) {
  return {[](void* context, FileCall call, FileHandle handle) {
            return Function(*static_cast<State*>(context), call, handle);
          },
          &state};
}

// Calls made so far of each kind, counted whether they failed or not (never reset).
uint64_t FileCallCount(FileCall call);

// Test convenience: the n-th next call of `call` (1 = the very next) fails with `hostErrno`;
// with `sticky`, that call and every later one of its kind fail. Replaces the fault hook.
// A failed lock call with EAGAIN or EACCES is a lock held elsewhere (kDosLockViolation).
void FailNthCall(FileCall call, uint64_t n, int hostErrno, bool sticky = false);
// Test convenience: the next call of `call` on the file named `fileName` (the last component of
// its path, letter case aside) fails with `hostErrno`; with `sticky`, every later one too.
// Replaces the fault hook. Faults chosen by file and call stay where they are when the calls
// around them change.
void FailCallOnFile(FileCall call, std::string_view fileName, int hostErrno, bool sticky = false);
// For fault hooks that choose by file, while the hook runs: the file the call is about, the path
// a call by name names (handle kNoHandle) or the host path of the open handle.
std::string FaultCallFile(FileHandle handle);
// The host path of an open handle, empty when it has none.
std::string HostPathOf(FileHandle handle);
// Removes every fault.
void ClearFaults();

}  // namespace tx::platform
