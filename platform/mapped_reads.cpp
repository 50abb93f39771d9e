#include "platform/mapped_reads.h"

#include <linux/magic.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace tx::platform {

namespace {

// Positions are 32-bit: a window of 4 GiB holds every byte the file calls can reach, so a file
// that grows is never mapped again. Pages past the file's end cost address space only.
constexpr size_t kWindowBytes = size_t{1} << 32;

// A page of a mapping costs a fault at its first touch in this process (the host then maps the
// cached pages of the 64 KB around it), worth several reads: a 64 KB stretch of the file is
// read by system calls until it has been read kReadsBeforeMapping times (files.h), so a program
// that reads a stretch now and then (a short run over a big file) never pays the faults, and one
// that keeps coming back to it (lookups, scans) reads it without a call.
constexpr uint64_t kStretchBytes = 64 * 1024;

struct Mapping {
  const uint8_t* Base = nullptr;  // null: not mapped
  uint64_t Known = 0;
  dev_t Device = 0;
  ino_t Inode = 0;
  std::vector<uint8_t> Reads;  // reads of each stretch, up to kReadsBeforeMapping
};

// True when every stretch of [position, end) has been read often enough to be mapped; counts
// this read.
bool ReadOftenEnough(Mapping& mapping, uint64_t position, uint64_t end) {
  bool often = true;
  for (uint64_t stretch = position / kStretchBytes; stretch <= (end - 1) / kStretchBytes;
       ++stretch) {
    if (stretch >= mapping.Reads.size()) mapping.Reads.resize(stretch + 1);
    uint8_t& reads = mapping.Reads[stretch];
    often = often && reads == kReadsBeforeMapping;
    if (reads < kReadsBeforeMapping) ++reads;
  }
  return often;
}

std::vector<Mapping> mappings;

// Local file systems, by statfs's type: one page cache serves every process's reads, writes and
// mappings of a file. Any other type (NFS, SMB/CIFS, FUSE, Ceph, 9P, AFS, an overlay whose lower
// and upper files can differ) is read by system calls.
bool IsLocalFileSystem(int descriptor) {
  struct statfs info {};
  if (fstatfs(descriptor, &info) != 0) return false;
  switch (static_cast<uint32_t>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case 0x3153464A:  // JFS
    case 0x2FC12FC1:  // ZFS
    case 0xCA451A4E:  // bcachefs
      return true;
    default:
      return false;
  }
}

Mapping* MappingOf(int descriptor) {
  if (descriptor < 0 || static_cast<size_t>(descriptor) >= mappings.size()) return nullptr;
  Mapping& mapping = mappings[descriptor];
  return mapping.Base == nullptr ? nullptr : &mapping;
}

// --- The guard against SIGBUS ---

// The copy in progress: where SIGBUS returns to; null outside a guarded copy.
thread_local sigjmp_buf* activeGuard = nullptr;
struct sigaction previousBusAction {};
bool guardInstalled = false;

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (sigjmp_buf* guard = activeGuard) {
    activeGuard = nullptr;
    siglongjmp(*guard, 1);
  }
  // Not a mapped read: the fault is handled as it was before the guard.
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signal, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN) {
    previousBusAction.sa_handler(signal);
  } else {
    sigaction(SIGBUS, &previousBusAction, nullptr);
    guardInstalled = false;
    raise(signal);
  }
}

// SA_NODEFER: the handler leaves by siglongjmp without restoring a signal mask (a saved mask
// would cost a system call per copy), so SIGBUS must not be blocked while it runs.
bool InstallGuard() {
  if (guardInstalled) return true;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &previousBusAction) != 0) return false;
  guardInstalled = true;
  return true;
}

}  // namespace

bool GuardedCopy(void* to, const void* from, size_t bytes) {
  sigjmp_buf guard;
  if (sigsetjmp(guard, 0) != 0) return false;
  activeGuard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, bytes);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  activeGuard = nullptr;
  return true;
}

bool MapDescriptor(int descriptor) {
  if (descriptor < 0 || MappingOf(descriptor) != nullptr) return false;
  struct stat info {};
  if (!IsLocalFileSystem(descriptor) || fstat(descriptor, &info) != 0 || !InstallGuard()) {
    return false;
  }
  void* base = mmap(nullptr, kWindowBytes, PROT_READ, MAP_SHARED, descriptor, 0);
  if (base == MAP_FAILED) return false;
  if (static_cast<size_t>(descriptor) >= mappings.size()) mappings.resize(descriptor + 1);
  mappings[descriptor] = Mapping{static_cast<const uint8_t*>(base),
                                 static_cast<uint64_t>(info.st_size), info.st_dev, info.st_ino, {}};
  return true;
}

bool DescriptorMapped(int descriptor) { return MappingOf(descriptor) != nullptr; }

void UnmapDescriptor(int descriptor) {
  Mapping* mapping = MappingOf(descriptor);
  if (mapping == nullptr) return;
  munmap(const_cast<uint8_t*>(mapping->Base), kWindowBytes);
  *mapping = Mapping{};
}

bool ReadMapped(int descriptor, uint64_t position, std::span<uint8_t> buffer) {
  Mapping* mapping = MappingOf(descriptor);
  uint64_t end = position + buffer.size();
  if (mapping == nullptr || end > mapping->Known || end > kWindowBytes) return false;
  if (buffer.empty() || !ReadOftenEnough(*mapping, position, end)) return false;
  if (GuardedCopy(buffer.data(), mapping->Base + position, buffer.size())) return true;
  NoteFileEnded(descriptor);
  return false;
}

void NoteFileReaches(int descriptor, uint64_t end) {
  if (Mapping* mapping = MappingOf(descriptor)) mapping->Known = std::max(mapping->Known, end);
}

void NoteFileEnded(int descriptor) {
  Mapping* mapping = MappingOf(descriptor);
  struct stat info {};
  if (mapping == nullptr) return;
  mapping->Known = fstat(descriptor, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

void NoteFileCut(int descriptor, uint64_t length) {
  struct stat info {};
  if (mappings.empty() || fstat(descriptor, &info) != 0) return;
  for (Mapping& mapping : mappings) {
    if (mapping.Base == nullptr || mapping.Device != info.st_dev || mapping.Inode != info.st_ino) {
      continue;
    }
    mapping.Known = std::min(mapping.Known, length);
  }
}

}  // namespace tx::platform
