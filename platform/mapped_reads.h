// Reads served from a shared read-only mapping of an open file, for the file calls (files.h).
//
// A file is mapped whole, as a window over the 32-bit range of its positions, only on a local
// file system, where one page cache holds what every process reads and writes: a mapped byte is
// then the byte a read would return at that moment, the writes of other processes included. A
// network file system keeps per-client caches that only a read brings up to date, so there the
// reads stay system calls. Invariants:
//   1. A handle's mapping answers only for bytes below its Known length: bytes this process has
//      seen to exist (the file's length at mapping, the end of every read and write since,
//      lowered by every cut made through any of its handles, and set to the file's length
//      whenever a read finds the end sooner). Anything beyond is read by a system call.
//   2. Bytes are copied out of a mapping only by GuardedCopy: a page that another process cut
//      off the file (a repair, a copy over it) raises SIGBUS inside the copy, which turns it into
//      a failed copy; the caller then reads by a system call, which sees the file's true end.
//   3. A mapping ends with its handle: CloseFile unmaps it before the number can be reused.
// Single-threaded, as the programs are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tx::platform {

// Maps the open descriptor; false (nothing mapped) on a file system that is not local, when the
// host refuses, or when it is mapped already.
bool MapDescriptor(int descriptor);
bool DescriptorMapped(int descriptor);
void UnmapDescriptor(int descriptor);

// Copies `buffer.size()` bytes at `position` out of the descriptor's mapping. False when the
// mapping cannot answer for all of them (no mapping, past Known, a 64 KB stretch of them read
// fewer than kReadsBeforeMapping times so far, or a page cut off by another process, after
// which Known is the file's length).
bool ReadMapped(int descriptor, uint64_t position, std::span<uint8_t> buffer);
// What a system call showed: the file reaches `end` (a read or write ended there).
void NoteFileReaches(int descriptor, uint64_t end);
// A read found the file's end sooner than the mapping expected: Known := the file's length.
void NoteFileEnded(int descriptor);
// The file of `descriptor` was cut to `length` through it: every mapping of that file in this
// process forgets what lay beyond.
void NoteFileCut(int descriptor, uint64_t length);

// Copies `bytes` bytes from `from`, which may lie in a mapping; false when a page of it is gone
// (SIGBUS), with `to` partly written.
bool GuardedCopy(void* to, const void* from, size_t bytes);

}  // namespace tx::platform
