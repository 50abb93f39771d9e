// The sections of a database: their headers on disk and their chains of free numbers.
//
// Section 0 is the data file, section i (1..IndexCount) the i-th index. Number n of section 0
// lies at byte n x RecordLength of the data file; number n of section i at byte
// n x IndexRowLength + SectionOffset(i) of the index file.
//
// Data header, the first 21 bytes of record 0 (little-endian, signed):
//   offset 0  4  FirstFree      first free record, -1 when none
//   offset 4  4  FreeCount      records on the free chain
//   offset 8  4  HighestNumber  highest record number handed out
//   offset 12 4  RecordLength   record length in bytes (at least 21)
//   offset 16 4  IndexCount     written as 32 bits; only the byte at 16 is read
//   offset 20 1  InUse          1 while changes are in progress or after a failed close
// Index header, 26 bytes at SectionOffset(i) of row 0 of the index file:
//   offset 0  4  FirstFree      first free page, -1 when none
//   offset 4  4  FreeCount      pages on the free chain
//   offset 8  4  HighestNumber  highest page number handed out
//   offset 12 4  PageSize       6 + 62 x (KeyLength + 9)
//   offset 16 4  Root           root page, 0 when the index is empty
//   offset 20 1  AllowDuplicates
//   offset 21 1  reserved       never read (written as 0)
//   offset 22 4  KeyCount       keys in the index
// Free chains. A freed number goes on the front of its section's chain; its first four bytes
// on disk hold the next free number, -1 ending the chain. Invariants:
//   1. FreeCount equals the length of the chain.
//   2. No number is on the chain twice; every number on it lies in 1..HighestNumber.
//   3. A number taken from the chain is the one freed last.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/record_file.h"

namespace tx::engine {

inline constexpr uint32_t kIndexHeaderSize = 26;

// A count from a header moved by `step`: a damaged count at the end of the 32-bit range wraps as
// its field on disk does, instead of overflowing.
inline int32_t StepCount(int32_t count, int32_t step) {
  return static_cast<int32_t>(static_cast<uint32_t>(count) + static_cast<uint32_t>(step));
}

// Byte position of number n of `section`.
int64_t PositionOf(const RecordFile& file, int32_t n, int section);
DosFile& FileOf(RecordFile& file, int section);

// Takes a number for `section`: the chain's first, else HighestNumber + 1 (an index file grows
// by one zero-filled row when the number is new to it). Clears EngineStatus first. On failure
// the chain and the counts are as they were.
bool AllocateRecordNumber(RecordFile& file, int32_t& n, int section);
// HighestNumber + 1, whatever the chain holds.
bool AppendRecordNumber(RecordFile& file, int32_t& n, int section);
// Puts `n` on the front of `section`'s chain. Does not clear EngineStatus first.
bool FreeRecordNumber(RecordFile& file, int32_t n, int section);

// The data header at byte 0 of the data file into `d`, the index count and the in-use byte.
bool ReadDataHeader(RecordFile& file, IndexDescriptor& d, int8_t& indexCount, uint8_t& inUse);
// Section 0: as ReadDataHeader into Descriptors[0] and IndexCount. Section i: the index header
// into FirstFree, FreeCount, HighestNumber, Length, Root, AllowDuplicates and KeyCount.
bool ReadSectionHeader(RecordFile& file, int section, uint8_t& inUse);
// Clears EngineStatus, then writes the section's header from its descriptor (`inUse` is the
// data header's byte 20; indexes ignore it).
bool WriteSectionHeader(RecordFile& file, int section, uint8_t inUse);
// The header images as WriteSectionHeader lays them out (the journal logs them).
std::array<uint8_t, kDataHeaderSize> DataHeaderImage(const RecordFile& file, uint8_t inUse);
std::array<uint8_t, kIndexHeaderSize> IndexHeaderImage(const IndexDescriptor& d);

// Sets the in-use byte before the first change after an open (not in JournalMode), committing
// the data file when FlushAfterWrite asks for it.
bool MarkFileInUse(RecordFile& file);
// The data header with InUse 0, HeaderDirty := false, then the data file committed (skipped in
// JournalMode when the header is not dirty).
bool SaveDataHeader(RecordFile& file);

}  // namespace tx::engine
