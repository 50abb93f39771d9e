/*
 * Compares what a database's records say with what its free chain and indexes hold, and adds a
 * line of text for each disagreement. CheckBoardKeys reads the records first, marks the free chain
 * and checks each record's use against it, then walks each index with IndexEntries and hands the
 * entries to CompareIndex. There both sides are grouped by record number, and CompareRecordKeys
 * names the differences. The walks leave their end state in the global EngineStatus, so
 * CheckBoardKeys clears it before it returns true.
 */
#include "tools/txdb/key_check.h"

#include <algorithm>
#include <map>

#include "engine/btree.h"
#include "engine/error_numbers.h"
#include "engine/status.h"
#include "tools/txdb/database_report.h"
#include "tools/txdb/hex.h"
#include "tools/txdb/progress.h"

namespace tx::txdb {

namespace {

using engine::RecordFile;
using KeysByRecord = std::map<int32_t, std::vector<std::string>>;

std::string IndexName(int index) { return "index " + std::to_string(index) + ": "; }

std::string_view UseName(RecordUse use) {
  switch (use) {
    case RecordUse::Free: return "free";
    case RecordUse::Continuation: return "a continuation of another record";
    default: return "unreadable";
  }
}

// The numbers on the data file's free chain, walked from the header within 1..held (a loop or
// a number out of range ends the walk; the engine's check names those).
std::vector<bool> OnFreeChain(const RecordFile& f, const BoardRecords& records, int32_t held) {
  std::vector<bool> onChain(static_cast<std::size_t>(held) + 1, false);
  // The range test comes before onChain[n] so the index stays inside the vector. With FirstFree 5,
  // heads[5] 2 and heads[2] 5, the walk marks 5 and 2 and stops when it meets 5 again.
  for (int32_t n = f.Descriptors[0].FirstFree; n >= 1 && n <= held && !onChain[n];
       n = records.heads[n]) {
    onChain[n] = true;
  }
  return onChain;
}

void CheckRecordUse(const BoardRecords& records, const std::vector<bool>& onChain,
                    std::vector<std::string>& faults) {
  const int32_t held = static_cast<int32_t>(onChain.size()) - 1;
  for (const auto& [n, why] : records.unreadable) {
    faults.push_back("record " + std::to_string(n) + ": cannot be read as the layout says: " + why);
  }
  for (int32_t n = 1; n <= held; ++n) {
    // A continuation or unreadable record counts as not free here, so finding it on the chain is a
    // fault.
    bool free = records.use[n] == RecordUse::Free;
    if (free && !onChain[n]) {
      faults.push_back("data file: record " + std::to_string(n) +
                       " is free but not on the free chain");
    } else if (!free && onChain[n]) {
      faults.push_back("data file: record " + std::to_string(n) + " is on the free chain but " +
                       (records.use[n] == RecordUse::Unreadable ? "unreadable" : "in use"));
    }
  }
}

KeysByRecord GroupByRecord(const std::vector<IndexEntry>& entries) {
  KeysByRecord keys;
  for (const IndexEntry& e : entries) keys[e.record].push_back(e.key);
  // std::set_difference needs sorted input, and the plain comparison in CompareIndex needs both
  // sides in one order.
  for (auto& [n, list] : keys) std::sort(list.begin(), list.end());
  return keys;
}

std::vector<std::string> Without(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b) {
  std::vector<std::string> rest;
  // Repeated keys count: A, A without A leaves one A, so a doubled entry still shows.
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(rest));
  return rest;
}

// One record's entries in one index against the keys its record gives.
void CompareRecordKeys(int index, int32_t n, RecordUse use, const std::vector<std::string>& given,
                       const std::vector<std::string>& found, std::vector<std::string>& faults) {
  const std::string at = IndexName(index);
  const std::string record = "record " + std::to_string(n);
  if (use != RecordUse::InUse) {
    for (const std::string& key : found) {
      faults.push_back(at + "entry " + ToHex(key) + " points at " + record + ", which is " +
                       std::string(UseName(use)));
    }
    return;
  }
  std::vector<std::string> missing = Without(given, found), extra = Without(found, given);
  // One key missing and one too many are told as a single changed entry, not as two faults.
  if (missing.size() == 1 && extra.size() == 1) {
    faults.push_back(at + record + "'s entry holds " + ToHex(extra[0]) + ", its record gives " +
                     ToHex(missing[0]));
    return;
  }
  for (const std::string& key : missing) {
    faults.push_back(at + record + " has no entry for its key " + ToHex(key));
  }
  for (const std::string& key : extra) {
    faults.push_back(at + "entry " + ToHex(key) + " for " + record +
                     ", a key its record does not give");
  }
}

void CompareIndex(int index, const BoardRecords& records, const std::vector<bool>& onChain,
                  const std::vector<IndexEntry>& found, std::vector<std::string>& faults) {
  const int32_t held = static_cast<int32_t>(onChain.size()) - 1;
  KeysByRecord given = GroupByRecord(records.entries[index]);
  KeysByRecord stored = GroupByRecord(found);
  KeysByRecord all = given;
  // Only the record numbers of this map are used, so a record found on one side alone is visited
  // too; its missing side becomes an empty list below.
  all.insert(stored.begin(), stored.end());
  for (const auto& [n, unused] : all) {
    const std::vector<std::string>& a = given[n];
    const std::vector<std::string>& b = stored[n];
    if (a == b) continue;
    // Entries at numbers outside the file or on the free chain are the engine check's to name.
    if (n < 1 || n > held || (onChain[n] && records.use[n] != RecordUse::InUse)) continue;
    CompareRecordKeys(index, n, records.use[n], a, b, faults);
  }
}

}  // namespace

bool RecordsHeld(RecordFile& f, int32_t& held) {
  uint32_t size = 0;
  if (!engine::SeekDosFileEnd(f.DataFile, size)) return false;
  int64_t length = f.Descriptors[0].Length;
  // Takes off the header record: 1000 bytes at length 128 are 7 whole records, so 6 are held. An
  // empty file gives -1, which max lifts to 0; the signed length keeps that from wrapping. Length
  // must not be 0.
  held = static_cast<int32_t>(std::max<int64_t>(size / length - 1, 0));
  return true;
}

bool IndexEntries(RecordFile& f, int index, std::vector<IndexEntry>& entries, std::string& why) {
  entries.clear();
  const int64_t most = MostEntries(f);
  StartProgress("walking index " + std::to_string(index),
                static_cast<uint64_t>(std::max(f.Descriptors[index].KeyCount, 0)));
  engine::RewindCursor(f, index);
  int32_t n = 0;
  std::string key;
  for (engine::NextKey(f, index, n, key); engine::EngineStatus.Ok;
       engine::NextKey(f, index, n, key)) {
    // A damaged index can lead the walk over the same pages again; with most at 1000, the 1001st
    // key ends it.
    if (static_cast<int64_t>(entries.size()) >= most) {
      EndProgress();
      why = "more entries than its pages can hold (a page shared by two parents)";
      return false;
    }
    entries.push_back({key, n});
    AdvanceProgress(entries.size());
  }
  EndProgress();
  // Reaching the end of the index also shows as an error status, so this one code means success
  // and another means a broken walk.
  if (engine::EngineStatus.ErrorCode == engine::kErrNoFurtherKey) return true;
  why = "engine error " + std::to_string(engine::EngineStatus.ErrorCode);
  return false;
}

bool CheckBoardKeys(RecordFile& f, BoardLayout layout, std::vector<std::string>& faults) {
  int32_t held = 0;
  BoardRecords records;
  if (!RecordsHeld(f, held)) return false;
  // Records past HighestNumber are in use by nobody: an append that a journal rolled back leaves
  // its record there, and the next append writes over it.
  held = std::clamp(f.Descriptors[0].HighestNumber, 0, held);
  // held is now no larger than either count: a HighestNumber of 50 over 40 records in the file
  // gives 40, a negative one 0.
  if (!ReadBoardRecords(f.DataFile, layout, f.Descriptors[0].Length, held, records)) return false;
  const std::vector<bool> onChain = OnFreeChain(f, records, held);
  CheckRecordUse(records, onChain, faults);
  for (const std::string& line : KeepFirstOfEachKey(layout, records)) faults.push_back(line);
  for (int i = 1; i <= f.IndexCount; ++i) {
    std::vector<IndexEntry> found;
    std::string why;
    // A failed walk costs only this index's comparison; the remaining indexes are still checked.
    if (!IndexEntries(f, i, found, why)) {
      faults.push_back(IndexName(i) + "keys not compared with the records: the walk in key " +
                       "order failed, " + why);
      continue;
    }
    CompareIndex(i, records, onChain, found, faults);
  }
  engine::ClearStatus();
  return true;
}

}  // namespace tx::txdb
