#include "engine/sections.h"

#include <cstdint>

#include "engine/error_numbers.h"
#include "engine/network.h"
#include "engine/status.h"
#include "platform/little_endian.h"

namespace tx::engine {

namespace {

bool IsIndex(int section) { return section > 0; }

// Gives the index file its next row, zero-filled over its whole length.
bool GrowIndexFile(RecordFile& file) {
  // With 4 rows in use the new row is 5, at 5 * IndexRowLength, since row 0 holds the index
  // headers.
  int64_t position = static_cast<int64_t>(file.IndexRowsInUse + 1) * file.IndexRowLength;
  if (!ZeroFill(file.IndexFile, position, static_cast<uint32_t>(file.IndexRowLength))) {
    return false;
  }
  file.IndexRowsInUse += 1;
  return true;
}

bool AppendNumber(RecordFile& file, int32_t& n, int section) {
  IndexDescriptor& d = file.Descriptors[section];
  // No number is left (a damaged header): no file could hold one more record or row.
  if (d.HighestNumber == INT32_MAX) {
    SetError(kErrShortWrite);
    return false;
  }
  d.ReusedFree = false;
  d.HighestNumber += 1;
  n = d.HighestNumber;
  // All indexes share the rows: once one index has grown the file to row 5, page 5 of another
  // finds its space there.
  if (IsIndex(section) && n > file.IndexRowsInUse && !GrowIndexFile(file)) {
    // The number is taken back, so the next try hands out the same one.
    d.HighestNumber -= 1;
    return false;
  }
  return true;
}

// A free record's first four bytes hold the next free number. With FirstFree 7 and a link of 3 in
// record 7, n becomes 7 and FirstFree 3. A failed read leaves the chain as it was.
bool TakeFirstFree(RecordFile& file, int32_t& n, int section) {
  IndexDescriptor& d = file.Descriptors[section];
  std::array<uint8_t, 4> link{};
  if (!ReadBlock(FileOf(file, section), PositionOf(file, d.FirstFree, section), link)) {
    return false;
  }
  n = d.FirstFree;
  d.FirstFree = GetI32(link, 0);
  d.ReusedFree = true;
  d.FreeCount = StepCount(d.FreeCount, -1);
  return true;
}

// KeyLength and SectionOffset are not in the header and keep their values.
void DecodeIndexHeader(std::span<const uint8_t> image, IndexDescriptor& d) {
  d.FirstFree = GetI32(image, 0);
  d.FreeCount = GetI32(image, 4);
  d.HighestNumber = GetI32(image, 8);
  d.Length = GetI32(image, 12);
  d.Root = GetI32(image, 16);
  d.AllowDuplicates = image[20] != 0;
  d.KeyCount = GetI32(image, 22);
}

}  // namespace

int64_t PositionOf(const RecordFile& file, int32_t n, int section) {
  if (!IsIndex(section)) return static_cast<int64_t>(n) * file.Descriptors[0].Length;
  // With rows of 1000 bytes and a section offset of 400, page 3 is at 3400.
  return static_cast<int64_t>(n) * file.IndexRowLength + file.Descriptors[section].SectionOffset;
}

DosFile& FileOf(RecordFile& file, int section) {
  return IsIndex(section) ? file.IndexFile : file.DataFile;
}

bool AllocateRecordNumber(RecordFile& file, int32_t& n, int section) {
  ClearStatus();
  IndexDescriptor& d = file.Descriptors[section];
  d.HeaderDirty = true;
  if (d.FirstFree == -1) return AppendNumber(file, n, section);
  return TakeFirstFree(file, n, section);
}

bool AppendRecordNumber(RecordFile& file, int32_t& n, int section) {
  ClearStatus();
  file.Descriptors[section].HeaderDirty = true;
  return AppendNumber(file, n, section);
}

// The last number freed is the first reused. The link is written before FirstFree moves, so a
// failed write leaves the chain in memory unchanged.
bool FreeRecordNumber(RecordFile& file, int32_t n, int section) {
  IndexDescriptor& d = file.Descriptors[section];
  d.HeaderDirty = true;
  std::array<uint8_t, 4> link{};
  PutI32(link, 0, d.FirstFree);
  if (!WriteBlock(FileOf(file, section), PositionOf(file, n, section), link)) return false;
  d.FirstFree = n;
  d.FreeCount = StepCount(d.FreeCount, 1);
  return true;
}

bool ReadDataHeader(RecordFile& file, IndexDescriptor& d, int8_t& indexCount, uint8_t& inUse) {
  std::array<uint8_t, kDataHeaderSize> image{};
  if (!ReadBlock(file.DataFile, 0, image)) return false;
  d.FirstFree = GetI32(image, 0);
  d.FreeCount = GetI32(image, 4);
  d.HighestNumber = GetI32(image, 8);
  d.Length = GetI32(image, 12);
  // Only the low byte of the four that DataHeaderImage writes is read.
  indexCount = static_cast<int8_t>(image[16]);
  inUse = image[kDataInUseOffset];
  return true;
}

// An index needs its SectionOffset set beforehand, and inUse is left untouched for it.
bool ReadSectionHeader(RecordFile& file, int section, uint8_t& inUse) {
  if (!IsIndex(section)) {
    return ReadDataHeader(file, file.Descriptors[0], file.IndexCount, inUse);
  }
  IndexDescriptor& d = file.Descriptors[section];
  std::array<uint8_t, kIndexHeaderSize> image{};
  if (!ReadBlock(file.IndexFile, d.SectionOffset, image)) return false;
  DecodeIndexHeader(image, d);
  return true;
}

std::array<uint8_t, kDataHeaderSize> DataHeaderImage(const RecordFile& file, uint8_t inUse) {
  const IndexDescriptor& d = file.Descriptors[0];
  std::array<uint8_t, kDataHeaderSize> image{};
  PutI32(image, 0, d.FirstFree);
  PutI32(image, 4, d.FreeCount);
  PutI32(image, 8, d.HighestNumber);
  PutI32(image, 12, d.Length);
  PutI32(image, 16, file.IndexCount);
  image[kDataInUseOffset] = inUse;
  return image;
}

std::array<uint8_t, kIndexHeaderSize> IndexHeaderImage(const IndexDescriptor& d) {
  std::array<uint8_t, kIndexHeaderSize> image{};
  PutI32(image, 0, d.FirstFree);
  PutI32(image, 4, d.FreeCount);
  PutI32(image, 8, d.HighestNumber);
  PutI32(image, 12, d.Length);
  PutI32(image, 16, d.Root);
  image[20] = d.AllowDuplicates ? 1 : 0;
  PutI32(image, 22, d.KeyCount);
  return image;
}

bool WriteSectionHeader(RecordFile& file, int section, uint8_t inUse) {
  ClearStatus();
  if (!IsIndex(section)) return WriteBlock(file.DataFile, 0, DataHeaderImage(file, inUse));
  const IndexDescriptor& d = file.Descriptors[section];
  return WriteBlock(file.IndexFile, d.SectionOffset, IndexHeaderImage(d));
}

bool MarkFileInUse(RecordFile& file) {
  if (file.InUseMarked) return true;
  // In JournalMode the byte is not written here, only the flag is set.
  if (!file.JournalMode) {
    static constexpr std::array<uint8_t, 1> kInUse{1};
    if (!WriteBlock(file.DataFile, kDataInUseOffset, kInUse)) return false;
    if (FlushAfterWrite && CommitsOwnWrites(file) &&
        !FlushDosFile(file.DataFile, SharedFlush(file))) {
      return false;
    }
  }
  // Only once the byte is on disk: a change that follows a failed mark must try again.
  file.InUseMarked = true;
  return true;
}

bool SaveDataHeader(RecordFile& file) {
  IndexDescriptor& d = file.Descriptors[0];
  // Outside JournalMode even an unchanged header is written, because that sets the in-use byte
  // back to 0.
  if (!(file.JournalMode && !d.HeaderDirty)) {
    if (!WriteSectionHeader(file, 0, 0)) return false;
  }
  d.HeaderDirty = false;
  return FlushDosFile(file.DataFile, SharedFlush(file));
}

}  // namespace tx::engine
