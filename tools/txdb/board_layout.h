// The board's two databases as txdb knows them: the layouts of ALLUSERS and ALLFILES, and what
// the records of a data file say under one of them.
//
// A layout is recognised by the data file's record length (ALLUSERS 870 + 4 x m, m <= 1000;
// ALLFILES 297) and its indexes' key lengths and duplicates (user_db.h, file_db.h). Under it each
// record 1..held of the data file is, judged by its own bytes and never by the free chain:
//   in use        its recordStatus (first four bytes) is 0;
//   continuation  ALLFILES only: reached by the chain of a record in use;
//   free          a free-chain link there (-1 or a record the file holds), or, ALLFILES only,
//                 a continuation no record reaches;
//   unreadable    anything else, or a file record whose chain or attachLength does not hold
//                 together, or (with the indexes' evidence) a record that reads as free but that
//                 index entries point at while the free chain does not hold it: a record in use
//                 whose recordStatus is damaged. Unreadable records are kept in the data file and
//                 out of the indexes; the continuations an unreadable file record still reaches
//                 are kept too, once the sound chains have claimed theirs.
// The index entries are the board's keys of the records in use (user_db.h, file_db.h).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/database_files.h"
#include "engine/record_file.h"

namespace tx::txdb {

enum class BoardLayout : uint8_t { None, Users, Files };

std::string_view LayoutName(BoardLayout layout);  // "ALLUSERS", "ALLFILES"
std::span<const engine::KeyInfo> LayoutKeys(BoardLayout layout);
bool RecordLengthFits(BoardLayout layout, int32_t recordLength);
// The layout whose record length and indexes these are; None when neither's.
BoardLayout RecogniseLayout(int32_t recordLength, std::span<const engine::KeyInfo> indexes);
// The layout of an open database, from its headers.
BoardLayout LayoutOf(const engine::RecordFile& f);
// Each index's key length and u (unique) or d (duplicates), "25u 12d"; "none" without indexes.
std::string KeysText(const engine::RecordFile& f);

enum class RecordUse : uint8_t { Free, InUse, Continuation, Unreadable };

struct IndexEntry {
  std::string key;
  int32_t record = 0;
  auto operator<=>(const IndexEntry&) const = default;
};

struct BoardRecords {
  std::vector<RecordUse> use;     // entry n for record n; entry 0 (the header) unused
  std::vector<int32_t> heads;     // each record's first four bytes (a free record's link)
  std::map<int32_t, std::string> unreadable;  // record number -> why it cannot be read
  // Per index 1..count (entry 0 unused): the entries the records in use give, ascending.
  std::vector<std::vector<IndexEntry>> entries;
};

// What the indexes and the header say about which records are free: `pointedAt[n]` when an
// index entry points at record n (empty: no evidence), the header's FirstFree.
struct FreeEvidence {
  std::vector<bool> pointedAt;
  int32_t firstFree = -1;
};

// Reads records 1..held of the data file and sorts them out under the layout. False when a read
// fails (EngineStatus tells). REQUIRES: layout is not None; recordLength fits it.
bool ReadBoardRecords(engine::DosFile& data, BoardLayout layout, int32_t recordLength,
                      int32_t held, BoardRecords& records, const FreeEvidence& evidence = {});

// In each unique index, of two records giving one key the first (lowest number) keeps it: the
// later entries are removed, one line each ("index I: records A and B give one key ...").
std::vector<std::string> KeepFirstOfEachKey(BoardLayout layout, BoardRecords& records);

}  // namespace tx::txdb
