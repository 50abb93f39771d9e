#include "engine/variable_records.h"

#include <algorithm>
#include <vector>

#include "engine/data_file.h"
#include "engine/dos_file.h"
#include "engine/journal.h"
#include "engine/multi_user.h"
#include "engine/status.h"
#include "platform/little_endian.h"
#include "platform/memory_budget.h"

namespace tx::engine {

namespace {

constexpr uint32_t kBaseRoomLoss = 6;  // used length and next
constexpr uint32_t kContinuationRoomLoss = 7;  // mark, used length and next
constexpr uint8_t kContinuationMark = 1;

std::vector<uint8_t> buffer;  // VarRecBuffer; empty when none

struct Layout {
  uint32_t length;  // L
  uint32_t UsedOffset() const { return length - 6; }
  uint32_t NextOffset() const { return length - 4; }
  uint32_t BaseRoom() const { return length - kBaseRoomLoss; }
  uint32_t ContinuationRoom() const { return length - kContinuationRoomLoss; }
};

// The record length, when the buffer holds a whole record. A length that leaves a continuation
// record no data byte (a damaged data header) holds no chain.
bool LayoutOf(RecordFile& f, Layout& layout) {
  int32_t length = DataRecordLength(f);
  if (length <= static_cast<int32_t>(kContinuationRoomLoss)) {
    SetError(kErrDamagedChain);
    return false;
  }
  layout.length = static_cast<uint32_t>(length);
  if (buffer.size() >= layout.length) return true;
  SetError(kErrVarRecBuffer);
  return false;
}

std::span<uint8_t> Record(const Layout& layout) { return std::span(buffer).first(layout.length); }

void AddPiece(RecordFile& f, int32_t& n, const Layout& layout) {
  if (IsMultiUserFile(f)) {
    SharedAddRecord(f, n, Record(layout));
  } else {
    AddRecord(f, n, Record(layout));
  }
}

void GetPiece(RecordFile& f, int32_t n, const Layout& layout) {
  if (IsMultiUserFile(f)) {
    SharedGetRecord(f, n, Record(layout));
  } else {
    GetRecord(f, n, Record(layout));
  }
}

void PutPiece(RecordFile& f, int32_t n, const Layout& layout) {
  if (IsMultiUserFile(f)) {
    SharedPutRecord(f, n, Record(layout));
  } else {
    PutRecord(f, n, Record(layout));
  }
}

void DeletePiece(RecordFile& f, int32_t n) {
  if (IsMultiUserFile(f)) {
    SharedDeleteRecord(f, n);
  } else {
    DeleteRecord(f, n);
  }
}

void SetTrailer(const Layout& layout, uint32_t used, int32_t next) {
  PutI16(buffer, layout.UsedOffset(), static_cast<int16_t>(used));
  PutI32(buffer, layout.NextOffset(), next);
}

// Stores `data` as a chain of continuation records, its last piece first, each pointing at the
// one stored before it; first := the chain's first record.
void StoreContinuation(RecordFile& f, int32_t& first, std::span<const uint8_t> data,
                       const Layout& layout) {
  const uint32_t room = layout.ContinuationRoom();
  uint32_t pieces = (static_cast<uint32_t>(data.size()) + room - 1) / room;
  int32_t next = 0;
  for (uint32_t k = pieces; k > 0; --k) {
    uint32_t offset = (k - 1) * room;
    uint32_t used = std::min<uint32_t>(room, static_cast<uint32_t>(data.size()) - offset);
    buffer[0] = kContinuationMark;
    std::copy_n(data.begin() + offset, used, buffer.begin() + 1);
    SetTrailer(layout, used, next);
    AddPiece(f, next, layout);
    if (!EngineStatus.Ok) return;
  }
  first = next;
}

// Stores what goes beyond the base record, then fills the buffer with the base record.
bool PrepareBaseRecord(RecordFile& f, std::span<const uint8_t> data, const Layout& layout) {
  int32_t first = 0;
  uint32_t inBase = std::min<uint32_t>(static_cast<uint32_t>(data.size()), layout.BaseRoom());
  if (data.size() > inBase) {
    StoreContinuation(f, first, data.subspan(inBase), layout);
    if (!EngineStatus.Ok) return false;
  }
  std::copy_n(data.begin(), inBase, buffer.begin());
  SetTrailer(layout, inBase, first);
  return true;
}

// The base record is rewritten in place, which no journal undoes. Inside a combined change the
// new chain it is about to point to is therefore committed first: undoing the rest of the change
// (the old chain's release, the keys after it) must not give back records the base holds.
bool KeepNewChain(RecordFile& f, const Layout& layout) {
  return GetI32(buffer, layout.NextOffset()) == 0 || CommitChangeSoFar(f);
}

// Reads the next field of record m straight from the data file.
bool ReadNextField(RecordFile& f, int32_t m, const Layout& layout, int32_t& next) {
  std::array<uint8_t, 4> field{};
  int64_t position = static_cast<int64_t>(m) * layout.length + layout.NextOffset();
  if (!ReadBlock(f.DataFile, position, field)) return false;
  next = GetI32(field, 0);
  return true;
}

void DeleteContinuation(RecordFile& f, int32_t first, const Layout& layout) {
  for (int32_t m = first; m != 0;) {
    int32_t next = 0;
    if (!ReadNextField(f, m, layout, next)) return;
    DeletePiece(f, m);
    if (!EngineStatus.Ok) return;
    m = next;
  }
}

// A record's length is 16-bit.
std::span<const uint8_t> Kept(std::span<const uint8_t> data) {
  return data.first(std::min<size_t>(data.size(), 65535));
}

}  // namespace

bool AllocVarRecBuffer(uint16_t size) {
  ClearStatus();
  FreeVarRecBuffer();
  if (platform::LargestFreeBlock() < size || !platform::ReserveMemory(size)) return false;
  buffer.assign(size, 0);
  return true;
}

void FreeVarRecBuffer() {
  ClearStatus();
  platform::ReleaseMemory(static_cast<uint32_t>(buffer.size()));
  buffer = std::vector<uint8_t>();
}

void AddVariableRecord(RecordFile& f, int32_t& n, std::span<const uint8_t> data) {
  ClearStatus();
  Layout layout{};
  if (!LayoutOf(f, layout) || !PrepareBaseRecord(f, Kept(data), layout)) return;
  AddPiece(f, n, layout);
}

void PutVariableRecord(RecordFile& f, int32_t n, std::span<const uint8_t> data) {
  ClearStatus();
  Layout layout{};
  if (!LayoutOf(f, layout) || !PrepareBaseRecord(f, Kept(data), layout)) return;
  // The base record goes over to the new chain before the old chain is freed: a rewrite that
  // stops halfway leaves the record whole, old or new, and at worst records no chain holds.
  int32_t oldFirst = 0;
  if (!ReadNextField(f, n, layout, oldFirst) || !KeepNewChain(f, layout)) return;
  PutPiece(f, n, layout);
  if (EngineStatus.Ok && oldFirst != 0) DeleteContinuation(f, oldFirst, layout);
}

uint16_t GetVariableRecordPart(RecordFile& f, int32_t n, std::span<uint8_t> data,
                               uint16_t maxLength) {
  ClearStatus();
  Layout layout{};
  if (!LayoutOf(f, layout)) return 0;
  uint32_t remaining = std::min<uint32_t>(maxLength, static_cast<uint32_t>(data.size()));
  uint32_t read = 0;
  int64_t pieces = 0;
  for (int32_t m = n, first = 1; remaining > 0; first = 0) {
    GetPiece(f, m, layout);
    if (!EngineStatus.Ok) return 0;
    uint32_t room = first ? layout.BaseRoom() : layout.ContinuationRoom();
    uint32_t used = static_cast<uint16_t>(GetI16(buffer, layout.UsedOffset()));
    // A chain never holds more pieces than the data file has records (the count is the one the
    // read just brought up to date).
    if (used > room || ++pieces > f.Descriptors[0].HighestNumber) {
      SetError(kErrDamagedChain);
      return 0;
    }
    uint32_t count = std::min(used, remaining);
    std::copy_n(buffer.begin() + (first ? 0 : 1), count, data.begin() + read);
    read += count;
    remaining -= count;
    m = GetI32(buffer, layout.NextOffset());
    if (m == 0) break;
  }
  return static_cast<uint16_t>(read);
}

void GetVariableRecord(RecordFile& f, int32_t n, std::span<uint8_t> data, uint16_t& length) {
  length = GetVariableRecordPart(f, n, data, 65535);
}

}  // namespace tx::engine
