#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/mapped_reads.h"
#include "platform/power_loss.h"

namespace tx::platform {

namespace {

struct Seam {
  FaultHook hook;
  CriticalErrorHandler criticalHandler = nullptr;
  std::array<uint64_t, kFileCallKinds> counts{};
  std::string_view callPath;  // the path of the call by name being consulted
};

// The state behind FailNthCall.
struct NthFault {
  FileCall call = FileCall::Open;
  uint64_t remaining = 0;  // calls of `call` still to pass before the failing one
  int hostErrno = 0;
  bool sticky = false;
  bool fired = false;
};

Seam seam;
NthFault nthFault;

// The state behind FailCallOnFile.
struct FileFault {
  FileCall call = FileCall::Open;
  std::string fileName;
  int hostErrno = 0;
  bool sticky = false;
  bool fired = false;
};
FileFault fileFault;

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view LastComponent(std::string_view path) {
  size_t end = path.find_last_of("/\\:");
  return end == std::string_view::npos ? path : path.substr(end + 1);
}

FaultAnswer FileCallHook(FileFault& fault, FileCall call, FileHandle handle) {
  if (call != fault.call) return {};
  if (!SameLetters(LastComponent(FaultCallFile(handle)), fault.fileName)) return {};
  if (fault.fired && !fault.sticky) return {};
  fault.fired = true;
  return {fault.hostErrno, false};
}
enum class HandleState : uint8_t { Closed, ReadOnly, ReadWrite };
// Open handles; a call on any other number is "invalid handle".
std::vector<HandleState> handles;

FaultAnswer NthCallHook(NthFault& fault, FileCall call, FileHandle) {
  if (call != fault.call) return {};
  if (fault.fired) return {fault.sticky ? fault.hostErrno : 0, false};
  if (fault.remaining > 1) {
    --fault.remaining;
    return {};
  }
  fault.fired = true;
  return {fault.hostErrno, false};
}

// Counts the call and asks the fault hook.
FaultAnswer Consult(FileCall call, FileHandle handle) {
  ++seam.counts[static_cast<size_t>(call)];
  if (seam.hook.function == nullptr) return {};
  return seam.hook.function(seam.hook.context, call, handle);
}

void RaiseCriticalError(int code, int errorClass) {
  if (seam.criticalHandler != nullptr) seam.criticalHandler(CriticalError{code, errorClass});
}

bool DirectoryOfPathMissing(const std::string& hostPath) {
  size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return false;
  struct stat info;
  std::string directory = slash == 0 ? "/" : hostPath.substr(0, slash);
  return stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode);
}

bool IsLockConflict(FileCall call, int error) {
  return call == FileCall::Lock && (error == EAGAIN || error == EWOULDBLOCK || error == EACCES);
}

// The DOS error of a failed call; drive-not-ready and temporary situations go through the
// critical-error handler first. `hostPath` is the resolved path of a call by name, else empty.
int DosErrorOf(FileCall call, int error, const std::string& hostPath = {}) {
  if (IsLockConflict(call, error)) return kDosLockViolation;
  switch (error) {
    case ENOENT:
      return DirectoryOfPathMissing(hostPath) ? kDosPathNotFound : kDosFileNotFound;
    case EEXIST:
      return kDosFileExists;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNotEnoughMemory;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      RaiseCriticalError(kCriticalDriveNotReady, kErrorClassMedia);
      return kDosDriveNotReady;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK:
    case ENOLCK:
    case EBUSY:
      RaiseCriticalError(kCriticalGeneralFailure, kErrorClassTemporary);
      return kDosSharingViolation;
    default:
      return kDosGeneralFailure;
  }
}

HandleState StateOf(FileHandle handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= handles.size()) return HandleState::Closed;
  return handles[handle];
}

bool IsOpen(FileHandle handle) { return StateOf(handle) != HandleState::Closed; }

void MarkHandle(FileHandle handle, HandleState state) {
  if (static_cast<size_t>(handle) >= handles.size()) handles.resize(handle + 1);
  handles[handle] = state;
}

// Something that exists at `hostPath` and is neither a plain file nor a directory: a FIFO, a
// device, a socket.
bool IsSpecialFile(const std::string& hostPath) {
  struct stat info;
  return stat(hostPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// Opens `hostPath` so that the open itself never waits (a FIFO without a writer, a line without
// carrier), keeps it only when it is a plain file, and makes its transfers blocking again.
// Anything else is refused at once as DOS refuses a directory: "access denied".
int OpenPlainFile(FileCall call, const std::string& hostPath, int flags, int& descriptor) {
  descriptor = open(hostPath.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (descriptor < 0) {
    int error = errno;
    if (error != EEXIST && IsSpecialFile(hostPath)) return kDosAccessDenied;
    return DosErrorOf(call, error, hostPath);
  }
  struct stat info;
  int status = fcntl(descriptor, F_GETFL);
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || status < 0 ||
      fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK) != 0) {
    close(descriptor);
    descriptor = -1;
    return kDosAccessDenied;
  }
  return kDosOk;
}

// Consults the seam about a call by name.
FaultAnswer ConsultByName(FileCall call, std::string_view path) {
  seam.callPath = path;
  FaultAnswer fault = Consult(call, kNoHandle);
  seam.callPath = {};
  return fault;
}

// Consults the seam about a call by name and resolves `path` into `hostPath`; non-zero is the
// call's DOS error (path not found, or the fault put in).
int EnterNamedCall(FileCall call, std::string_view path, std::string& hostPath) {
  FaultAnswer fault = ConsultByName(call, path);
  if (!ResolvePath(path, hostPath)) return kDosPathNotFound;
  if (fault.hostErrno != 0) return DosErrorOf(call, fault.hostErrno, hostPath);
  return kDosOk;
}

// Resolves and opens `path` with `flags`; only a plain file is opened (OpenPlainFile).
int OpenByName(FileCall call, std::string_view path, int flags, FileHandle& handle) {
  handle = kNoHandle;
  std::string hostPath;
  if (int error = EnterNamedCall(call, path, hostPath)) return error;
  int descriptor = -1;
  if (int error = OpenPlainFile(call, hostPath, flags, descriptor)) return error;
  MarkHandle(descriptor, (flags & O_ACCMODE) == O_RDONLY ? HandleState::ReadOnly
                                                         : HandleState::ReadWrite);
  if ((flags & O_TRUNC) != 0) NoteFileCut(descriptor, 0);
  handle = descriptor;
  return kDosOk;
}

// Counts and consults a call on an open handle; non-zero is the call's DOS error.
int EnterHandleCall(FileCall call, FileHandle handle, FaultAnswer& fault) {
  fault = Consult(call, handle);
  if (fault.hostErrno != 0) return DosErrorOf(call, fault.hostErrno);
  return IsOpen(handle) ? kDosOk : kDosInvalidHandle;
}

bool IsDiskFull(int error) { return error == ENOSPC || error == EFBIG; }

// The host refuses a write lock through a read-only open; such an open takes a read lock, which
// still excludes every lock held through a read/write open.
int RangeLock(FileCall call, FileHandle handle, uint32_t offset, uint32_t length, bool lock) {
  FaultAnswer fault;
  if (int error = EnterHandleCall(call, handle, fault)) return error;
  if (length == 0) return kDosOk;
  struct flock range {};
  range.l_type = !lock ? F_UNLCK : StateOf(handle) == HandleState::ReadOnly ? F_RDLCK : F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = offset;
  range.l_len = length;
  if (fcntl(handle, F_OFD_SETLK, &range) != 0) return DosErrorOf(call, errno);
  return kDosOk;
}

// Repeats `step(done, count)`, one read or write system call of up to `count` bytes from byte
// `done` on, until `wanted` bytes moved, the end of the file, or (writing) a full disk; `moved`
// counts the bytes.
template <typename Step>
int MoveBytes(FileCall call, size_t wanted, uint32_t& moved, Step step) {
  while (moved < wanted) {
    ssize_t count = step(moved, wanted - moved);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && call == FileCall::Write && IsDiskFull(errno)) break;
    if (count < 0) return DosErrorOf(call, errno);
    if (count == 0) break;
    moved += static_cast<uint32_t>(count);
  }
  return kDosOk;
}

// A read: asks the seam, then moves the bytes (half of them when the seam cuts it short).
template <typename Step>
int ReadThrough(FileHandle handle, std::span<uint8_t> buffer, uint32_t& bytesRead, Step step) {
  bytesRead = 0;
  FaultAnswer fault;
  if (int error = EnterHandleCall(FileCall::Read, handle, fault)) return error;
  size_t wanted = fault.shortTransfer ? buffer.size() / 2 : buffer.size();
  return MoveBytes(FileCall::Read, wanted, bytesRead, step);
}

// The transfer of a write the seam let through at `position`; the bytes written stay pending
// until the file's commit when a power loss is simulated.
template <typename Step>
int WriteThrough(FileHandle handle, off_t position, std::span<const uint8_t> data,
                 const FaultAnswer& fault, uint32_t& bytesWritten, Step step) {
  size_t wanted = fault.shortTransfer ? data.size() / 2 : data.size();
  int result = MoveBytes(FileCall::Write, wanted, bytesWritten, step);
  if (PowerLossSimulated()) NotePendingWrite(handle, position, data.first(bytesWritten));
  return result;
}

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

void PackDateTime(time_t modified, DirectoryEntry& entry) {
  tm local{};
  localtime_r(&modified, &local);
  int year = local.tm_year + 1900;
  if (year < kFirstDosYear) {
    entry.date = (1 << 5) | 1;
    entry.time = 0;
    return;
  }
  if (year > kLastDosYear) year = kLastDosYear;
  entry.date = static_cast<uint16_t>((year - kFirstDosYear) << 9 | (local.tm_mon + 1) << 5 |
                                     local.tm_mday);
  entry.time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 |
                                     (local.tm_sec > 59 ? 59 : local.tm_sec) / 2);
}

}  // namespace

int OpenFile(std::string_view path, OpenMode mode, FileHandle& handle) {
  int flags = mode == OpenMode::ReadOnlyDenyNone ? O_RDONLY : O_RDWR;
  return OpenByName(FileCall::Open, path, flags, handle);
}

int CreateFile(std::string_view path, FileHandle& handle) {
  return OpenByName(FileCall::Create, path, O_RDWR | O_CREAT | O_TRUNC, handle);
}

int CreateNewFile(std::string_view path, FileHandle& handle) {
  return OpenByName(FileCall::CreateNew, path, O_RDWR | O_CREAT | O_EXCL, handle);
}

int CloseFile(FileHandle handle) {
  FaultAnswer fault;
  if (int error = EnterHandleCall(FileCall::Close, handle, fault)) return error;
  MarkHandle(handle, HandleState::Closed);
  UnmapDescriptor(handle);
  if (close(handle) != 0 && errno != EINTR) return DosErrorOf(FileCall::Close, errno);
  return kDosOk;
}

int ReadFile(FileHandle handle, std::span<uint8_t> buffer, uint32_t& bytesRead) {
  return ReadThrough(handle, buffer, bytesRead, [&](uint32_t done, size_t count) {
    return read(handle, buffer.data() + done, count);
  });
}

int WriteFile(FileHandle handle, std::span<const uint8_t> data, uint32_t& bytesWritten) {
  bytesWritten = 0;
  FaultAnswer fault;
  int error = EnterHandleCall(FileCall::Write, handle, fault);
  if (IsDiskFull(fault.hostErrno)) return kDosOk;
  if (error != kDosOk) return error;
  // Where the write goes is asked only when it is needed: for a cut, or to note a pending write.
  off_t position = data.empty() || PowerLossSimulated() ? lseek(handle, 0, SEEK_CUR) : 0;
  if (position < 0) return DosErrorOf(FileCall::Write, errno);
  if (PowerLossSimulated()) TrackFileOf(handle);
  if (data.empty()) {
    if (ftruncate(handle, position) != 0) return DosErrorOf(FileCall::Write, errno);
    NoteFileCut(handle, static_cast<uint64_t>(position));
    if (PowerLossSimulated()) NotePendingCut(handle, position);
    return kDosOk;
  }
  return WriteThrough(handle, position, data, fault, bytesWritten, [&](uint32_t done, size_t count) {
    return write(handle, data.data() + done, count);
  });
}

// A mapped file answers from its mapping where it can; the system call that answers otherwise
// tells the mapping how far the file reaches.
int ReadFileAt(FileHandle handle, uint32_t position, std::span<uint8_t> buffer,
               uint32_t& bytesRead) {
  bytesRead = 0;
  FaultAnswer fault;
  if (int error = EnterHandleCall(FileCall::Read, handle, fault)) return error;
  std::span<uint8_t> wanted = buffer.first(fault.shortTransfer ? buffer.size() / 2 : buffer.size());
  if (ReadMapped(handle, position, wanted)) {
    bytesRead = static_cast<uint32_t>(wanted.size());
    return kDosOk;
  }
  int result = MoveBytes(FileCall::Read, wanted.size(), bytesRead, [&](uint32_t done, size_t count) {
    return pread(handle, wanted.data() + done, count, static_cast<off_t>(position) + done);
  });
  if (result != kDosOk) return result;
  if (bytesRead < wanted.size()) {
    NoteFileEnded(handle);
  } else if (bytesRead > 0) {
    NoteFileReaches(handle, uint64_t{position} + bytesRead);
  }
  return kDosOk;
}

int WriteFileAt(FileHandle handle, uint32_t position, std::span<const uint8_t> data,
                uint32_t& bytesWritten) {
  bytesWritten = 0;
  FaultAnswer fault;
  int error = EnterHandleCall(FileCall::Write, handle, fault);
  if (IsDiskFull(fault.hostErrno)) return kDosOk;
  if (error != kDosOk) return error;
  if (PowerLossSimulated()) TrackFileOf(handle);
  int result = WriteThrough(handle, position, data, fault, bytesWritten,
                            [&](uint32_t done, size_t count) {
                              return pwrite(handle, data.data() + done, count,
                                            static_cast<off_t>(position) + done);
                            });
  if (bytesWritten > 0) NoteFileReaches(handle, uint64_t{position} + bytesWritten);
  return result;
}

bool MapFileForReads(FileHandle handle) {
  FaultAnswer fault;
  if (EnterHandleCall(FileCall::Map, handle, fault) != kDosOk) return false;
  return MapDescriptor(handle);
}

bool FileReadsMapped(FileHandle handle) { return DescriptorMapped(handle); }

int SeekFile(FileHandle handle, uint32_t position) {
  FaultAnswer fault;
  if (int error = EnterHandleCall(FileCall::Seek, handle, fault)) return error;
  if (lseek(handle, position, SEEK_SET) < 0) return DosErrorOf(FileCall::Seek, errno);
  return kDosOk;
}

int SeekFileEnd(FileHandle handle, uint32_t& position) {
  position = 0;
  FaultAnswer fault;
  if (int error = EnterHandleCall(FileCall::Seek, handle, fault)) return error;
  off_t end = lseek(handle, 0, SEEK_END);
  if (end < 0) return DosErrorOf(FileCall::Seek, errno);
  position = static_cast<uint32_t>(end);
  return kDosOk;
}

int FileSize(FileHandle handle, uint32_t& size) {
  size = 0;
  FaultAnswer fault;
  if (int error = EnterHandleCall(FileCall::Size, handle, fault)) return error;
  struct stat info;
  if (fstat(handle, &info) != 0) return DosErrorOf(FileCall::Size, errno);
  size = static_cast<uint32_t>(info.st_size);
  return kDosOk;
}

int EraseFile(std::string_view path) {
  std::string hostPath;
  if (int error = EnterNamedCall(FileCall::Erase, path, hostPath)) return error;
  if (unlink(hostPath.c_str()) != 0) return DosErrorOf(FileCall::Erase, errno, hostPath);
  return kDosOk;
}

int FindDirectoryEntry(std::string_view path, DirectoryEntry& entry) {
  entry = DirectoryEntry{};
  std::string hostPath;
  if (int error = EnterNamedCall(FileCall::Query, path, hostPath)) return error;
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0) return DosErrorOf(FileCall::Query, errno, hostPath);
  entry.size = info.st_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(info.st_size);
  entry.directory = S_ISDIR(info.st_mode);
  entry.regular = S_ISREG(info.st_mode);
  struct stat own;
  entry.symbolicLink = lstat(hostPath.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  PackDateTime(info.st_mtime, entry);
  return kDosOk;
}

int QueryFile(std::string_view path) {
  DirectoryEntry entry;
  return FindDirectoryEntry(path, entry);
}

int FreeSpace(std::string_view path, uint64_t& bytes) {
  bytes = 0;
  FaultAnswer fault = ConsultByName(FileCall::Query, path);
  std::string hostPath;
  if (!ResolvePath(path, hostPath)) return kDosPathNotFound;
  if (fault.hostErrno != 0) return DosErrorOf(FileCall::Query, fault.hostErrno, hostPath);
  if (fault.freeSpace >= 0) {
    bytes = static_cast<uint64_t>(fault.freeSpace);
    return kDosOk;
  }
  struct statvfs info;
  if (statvfs(hostPath.c_str(), &info) != 0) return DosErrorOf(FileCall::Query, errno, hostPath);
  bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return kDosOk;
}

int CommitFile(FileHandle handle) {
  FaultAnswer fault;
  if (int error = EnterHandleCall(FileCall::Commit, handle, fault)) return error;
  // A simulated power loss decides itself what a commit made durable.
  if (PowerLossSimulated()) {
    NoteCommit(handle);
    return kDosOk;
  }
  if (fsync(handle) != 0 && errno != EINVAL) return DosErrorOf(FileCall::Commit, errno);
  return kDosOk;
}

int LockRange(FileHandle handle, uint32_t offset, uint32_t length) {
  return RangeLock(FileCall::Lock, handle, offset, length, true);
}

int UnlockRange(FileHandle handle, uint32_t offset, uint32_t length) {
  return RangeLock(FileCall::Unlock, handle, offset, length, false);
}

int RenameFile(std::string_view from, std::string_view to) {
  FaultAnswer fault = ConsultByName(FileCall::Rename, to);
  std::string hostFrom, hostTo;
  if (!ResolvePath(from, hostFrom) || !ResolvePath(to, hostTo)) return kDosPathNotFound;
  if (fault.hostErrno != 0) return DosErrorOf(FileCall::Rename, fault.hostErrno, hostTo);
  if (rename(hostFrom.c_str(), hostTo.c_str()) != 0) {
    return DosErrorOf(FileCall::Rename, errno, hostTo);
  }
  return kDosOk;
}

int QueryFileMode(std::string_view path, uint32_t& mode) {
  mode = 0;
  std::string hostPath;
  if (int error = EnterNamedCall(FileCall::Mode, path, hostPath)) return error;
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0) return DosErrorOf(FileCall::Mode, errno, hostPath);
  mode = info.st_mode & 07777;
  return kDosOk;
}

int SetFileMode(FileHandle handle, uint32_t mode) {
  FaultAnswer fault;
  if (int error = EnterHandleCall(FileCall::Mode, handle, fault)) return error;
  if (fchmod(handle, static_cast<mode_t>(mode & 07777)) != 0) {
    return DosErrorOf(FileCall::Mode, errno);
  }
  return kDosOk;
}

CriticalErrorHandler SetCriticalErrorHandler(CriticalErrorHandler handler) {
  CriticalErrorHandler previous = seam.criticalHandler;
  seam.criticalHandler = handler;
  return previous;
}

FaultHook SetFaultHook(FaultHook hook) {
  FaultHook previous = seam.hook;
  seam.hook = hook;
  return previous;
}

uint64_t FileCallCount(FileCall call) { return seam.counts[static_cast<size_t>(call)]; }

void FailNthCall(FileCall call, uint64_t n, int hostErrno, bool sticky) {
  nthFault = NthFault{call, n == 0 ? 1 : n, hostErrno, sticky, false};
  seam.hook = FaultHookOn<NthCallHook>(nthFault);
}

void FailCallOnFile(FileCall call, std::string_view fileName, int hostErrno, bool sticky) {
  fileFault = FileFault{call, std::string(fileName), hostErrno, sticky, false};
  seam.hook = FaultHookOn<FileCallHook>(fileFault);
}

std::string FaultCallFile(FileHandle handle) {
  return handle == kNoHandle ? std::string(seam.callPath) : HostPathOf(handle);
}

std::string HostPathOf(FileHandle handle) {
  std::string link = "/proc/self/fd/" + std::to_string(handle);
  std::string path(4096, '\0');
  ssize_t length = readlink(link.c_str(), path.data(), path.size());
  path.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return path;
}

void ClearFaults() {
  nthFault = NthFault{};
  fileFault = FileFault{};
  seam.hook = {};
}

}  // namespace tx::platform
