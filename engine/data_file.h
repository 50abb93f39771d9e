// File sets and data records: the single-user operations on a database.
//
// A database is a data file of fixed-length records (.DAT), one index file holding all its
// indexes (.IX) and a dialog file (.DIA) kept by the journal and the multi-user layer. Record 0
// of the data file is the header record (layout in sections.h); records 1..HighestNumber follow,
// freed ones among them on the free chain. A record read by number is returned unchanged, free
// or not: a free record carries no mark but its chain link in its first four bytes.
//
// Every operation clears EngineStatus first and reports through it. Outside JournalMode the
// headers stay in memory and reach the disk at CloseFileSet (or at the multi-user unlock); the
// first change after an open sets the data header's in-use byte, a good close clears it.
// REQUIRES: records passed in and out hold at least DataRecordLength bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/record_file.h"

namespace tx::engine {

using KeyInfoTable = std::array<KeyInfo, kMaxIndexes>;

// Creates the data and index files and leaves the new database open in `file`. Errors: 10020
// record length below 21, 10050 index count outside 0..10, 10055 key length outside 1..30,
// 10090 / 10040 no memory, file errors. A failed create leaves no files behind.
void CreateFileSet(RecordFile*& file, std::string_view name, int32_t recordLength,
                   int16_t indexCount, const KeyInfoTable& keys);
// Opens an existing database from its data and index base names (as SplitFileNames gives
// them). Errors: 10011 `file` already open, 10060 stored index count outside 0..10, 10010 index
// file not opened or InUse = 1, 10120 a page size that fits no key length, 10100 / 10030 no
// memory, file errors. A failed open leaves nothing open and `file` unchanged.
void OpenFileSet(RecordFile*& file, std::string_view dataName, std::string_view indexName,
                 bool shared);
// For the tools that inspect a suspect database: opens as OpenFileSet but read-only (a
// read-only copy can be inspected), also when InUse = 1, and reports the in-use byte. Nothing
// can be changed through it.
void OpenFileSetForInspection(RecordFile*& file, std::string_view dataName,
                              std::string_view indexName, uint8_t& inUse);
// Closes a database opened for inspection without writing anything.
void CloseInspectedFileSet(RecordFile*& file);
// Writes back what is pending and closes; `file` := null. 10080 when not open. A drive that is
// not ready (10110) leaves the database open; any other failure still releases it, with 10160.
void CloseFileSet(RecordFile*& file);
// Erases the data, index and dialog files of a database name.
void DeleteFileSet(std::string_view name);

int32_t DataRecordLength(const RecordFile& file);
// Stores a new record: the last freed number, else HighestNumber + 1.
void AddRecord(RecordFile& file, int32_t& n, std::span<const uint8_t> record);
// Reads record n (0 is the header record); past the end: 10070.
void GetRecord(RecordFile& file, int32_t n, std::span<uint8_t> record);
// Overwrites record n (0: 10130).
void PutRecord(RecordFile& file, int32_t n, std::span<const uint8_t> record);
// Puts record n on the free chain (0: 10135).
void DeleteRecord(RecordFile& file, int32_t n);
void SetFlushAfterWrite(bool on);

}  // namespace tx::engine
