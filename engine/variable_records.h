// Variable-length records: a base record and a chain of continuation records, all of the
// database's fixed record length L, in the data file of an ordinary database. The base record's
// number is the record's number; no index points at a continuation record.
//
// Base record:
//   offset 0      L - 6  data         the first bytes of the record
//   offset L - 6  2      used length  data bytes in this record (unsigned), at most L - 6
//   offset L - 4  4      next         first continuation record, 0 when none
// Continuation record:
//   offset 0      1      mark         always 1
//   offset 1      L - 7  data         the next bytes of the record
//   offset L - 6  2      used length  at most L - 7; less only in the last one
//   offset L - 4  4      next         next continuation record, 0 at the end
// A record of n bytes takes min(n, L - 6) bytes in its base record and ceil((n - (L - 6)) /
// (L - 7)) full continuation records but the last. Every record moves through one engine-wide
// work buffer (VarRecBuffer), drawn from the memory budget. On a file opened through the
// multi-user layer the shared record operations are used, else the plain ones.
#pragma once

#include <cstdint>
#include <span>

#include "engine/record_file.h"

namespace tx::engine {

// The work buffer is missing or shorter than the database's record length.
inline constexpr int16_t kErrVarRecBuffer = 10390;
// A stored chain is damaged: a used length beyond its record's room, more pieces than the data
// file has records (a loop), or a record length of 7 or less (a damaged data header).
inline constexpr int16_t kErrDamagedChain = 10393;

// False (status Ok) when the largest free block cannot hold `size` bytes.
bool AllocVarRecBuffer(uint16_t size);
void FreeVarRecBuffer();

// Stores data.size() (at most 65535) bytes as a new record; n := its base record.
void AddVariableRecord(RecordFile& f, int32_t& n, std::span<const uint8_t> data);
// Replaces record n's content: the new chain is stored, the base record written, and only then
// the old chain freed, so that a rewrite stopped anywhere leaves the record whole. Inside a
// combined change (multi_user.h) the change up to the new chain is committed before the base
// record is written: what is undone after that point is only what follows it.
void PutVariableRecord(RecordFile& f, int32_t n, std::span<const uint8_t> data);
// Reads the whole record into `data` (never past its end); length := the bytes read.
void GetVariableRecord(RecordFile& f, int32_t n, std::span<uint8_t> data, uint16_t& length);
// Reads at most `maxLength` bytes (and never more than data.size()); returns the bytes read.
uint16_t GetVariableRecordPart(RecordFile& f, int32_t n, std::span<uint8_t> data,
                               uint16_t maxLength);

}  // namespace tx::engine
