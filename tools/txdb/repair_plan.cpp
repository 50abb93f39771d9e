/*
 * Turns the three files of a database into a plan for the repair and prints that plan as a report.
 * MakeRepairPlan reads the data file's header, lets the engine's checks list the damage, settles
 * the layout, fixes how many records count, and only then sorts the records into entries and free
 * ones. Each step fills fields of the one RepairPlan that later steps read, so their order
 * matters. A step that cannot go on returns false with the reason in `refusal`; damage alone is
 * listed and refuses nothing.
 */
#include "tools/txdb/repair_plan.h"

#include <array>
#include <iostream>

#include "engine/check.h"
#include "engine/data_file.h"
#include "engine/database_files.h"
#include "engine/error_texts.h"
#include "engine/status.h"
#include "platform/little_endian.h"
#include "tools/txdb/key_check.h"
#include "tools/txdb/progress.h"

namespace tx::txdb {

namespace {

using engine::DosFile;

// The header's fields as found on disk, unverified until RecordsWhole and ChainSound compare them
// with the file. A `firstFree` of -1 is an empty chain.
struct DataHeader {
  int32_t firstFree = -1, freeCount = 0, highest = 0, recordLength = 0;
  uint8_t inUse = 0;
  uint32_t fileSize = 0;
};

// False with `refusal` set when the file cannot be read or is too short to hold a header; both
// messages name the file, so the caller adds nothing.
bool ReadDataHeader(const std::string& name, DataHeader& header, std::string& refusal) {
  DosFile data;
  engine::SetUpDosFile(data, name);
  std::array<uint8_t, engine::kDataHeaderSize> bytes{};
  bool ok = engine::OpenDosFileForReading(data) && engine::SeekDosFileEnd(data, header.fileSize);
  // A short file is no engine error: `ok` stays true and the read is skipped, so it gets the
  // truncation message below instead of an error text.
  bool whole = ok && header.fileSize >= bytes.size();
  ok = ok && (!whole || engine::ReadBlock(data, 0, bytes));
  if (data.Handle != platform::kNoHandle) engine::CloseDosFile(data);
  if (!ok) {
    refusal = name + ": cannot be read (engine error " +
              engine::DescribeError(engine::EngineStatus.ErrorCode) + ")";
    return false;
  }
  if (!whole) {
    refusal = name + ": " + std::to_string(header.fileSize) +
              " bytes, shorter than its header: the file is truncated";
    return false;
  }
  header.firstFree = GetI32(bytes, engine::kDataFirstFree);
  header.freeCount = GetI32(bytes, engine::kDataFreeCount);
  header.highest = GetI32(bytes, engine::kDataHighestNumber);
  header.recordLength = GetI32(bytes, engine::kDataRecordLength);
  header.inUse = bytes[engine::kDataInUseOffset];
  return true;
}

// The records the entries of the indexes point at, as far as each index can be walked.
std::vector<int32_t> PointedAt(engine::RecordFile& f) {
  // Entries gathered before a walk fails still count, so the walk's outcome is not looked at. A
  // number may occur several times, or lie outside the file; SortOutRecords copes with both.
  std::vector<int32_t> numbers;
  for (int i = 1; i <= f.IndexCount; ++i) {
    std::vector<IndexEntry> entries;
    std::string why;
    IndexEntries(f, i, entries, why);
    for (const IndexEntry& e : entries) numbers.push_back(e.record);
  }
  return numbers;
}

// The damage the checks find as the database stands, the layout its headers show, and the
// records the indexes point at.
BoardLayout InspectDamage(const DatabaseFiles& files, RepairPlan& plan, std::string& keysText,
                          std::vector<int32_t>& pointedAt) {
  engine::RecordFile* f = nullptr;
  uint8_t inUse = 0;
  engine::OpenFileSetForInspection(f, files.dataBase, files.indexBase, inUse);
  if (!engine::EngineStatus.Ok) {
    plan.damage.push_back("the headers cannot be opened as they stand (engine error " +
                          engine::DescribeError(engine::EngineStatus.ErrorCode) + ")");
    keysText = "unreadable";
    // With no layout shown and `pointedAt` empty, the repair can still go on if the sysop named
    // the layout.
    return BoardLayout::None;
  }
  BoardLayout layout = LayoutOf(*f);
  keysText = KeysText(*f);
  if (inUse != 0) plan.damage.push_back("in-use byte set: the database was not closed properly");
  StartProgress("checking the tree of every index and the free chains", 0);
  bool checked = engine::CheckDatabase(*f, plan.damage);
  EndProgress();
  // The keys can be checked against the records only under a known layout; without one the general
  // check has to do.
  bool read = checked &&
              (layout == BoardLayout::None || CheckBoardKeys(*f, layout, plan.damage));
  if (!read) {
    plan.damage.push_back("the check stopped at a failed read (engine error " +
                          engine::DescribeError(engine::EngineStatus.ErrorCode) + ")");
  }
  // Gathered even after a check that stopped early, as what the indexes still say helps to tell
  // free records from used ones.
  pointedAt = PointedAt(*f);
  engine::CloseInspectedFileSet(f);
  engine::ClearStatus();
  return layout;
}

// A layout the sysop names fills in for headers that show none, but never overrules headers that
// show the other one.
bool ChooseLayout(BoardLayout named, BoardLayout shown, int32_t recordLength,
                  const std::string& keysText, RepairPlan& plan, std::string& refusal) {
  if (named != BoardLayout::None && shown != BoardLayout::None && named != shown) {
    refusal = "its headers show the layout of " + std::string(LayoutName(shown)) + ", not of " +
              std::string(LayoutName(named));
    return false;
  }
  plan.layout = named != BoardLayout::None ? named : shown;
  if (plan.layout == BoardLayout::None) {
    refusal = "neither the layout of ALLUSERS nor of ALLFILES (record length " +
              std::to_string(recordLength) + ", key lengths " + keysText +
              "); a board database whose headers are damaged can be named with --users or "
              "--files";
    return false;
  }
  // Needed for a named layout too, as the length still comes from the header. It must also come
  // before RecordsWhole, which divides by that length.
  if (!RecordLengthFits(plan.layout, recordLength)) {
    refusal = "record length " + std::to_string(recordLength) + " is not that of " +
              std::string(LayoutName(plan.layout)) +
              (plan.layout == BoardLayout::Users ? " (870 + 4 x m)" : " (297)");
    return false;
  }
  return true;
}

// Sets `plan.held`, the highest record number the repair takes in. Record 0 is the header, so 2970
// bytes of 297-byte records hold 9. A header counting 12 is refused; one counting 7 gives 7 when
// the in-use byte is clear, and 9 when it is set.
bool RecordsWhole(const DataHeader& header, RepairPlan& plan, std::string& refusal) {
  const int64_t length = header.recordLength;
  if (header.fileSize % length != 0) {
    refusal = std::to_string(header.fileSize) + " bytes are no whole number of " +
              std::to_string(length) + "-byte records: the file is truncated";
    return false;
  }
  plan.held = static_cast<int32_t>(header.fileSize / length - 1);
  if (header.highest > plan.held) {
    refusal = "the data header counts " + std::to_string(header.highest) +
              " records, the file holds " + std::to_string(plan.held) + ": the file is truncated";
    return false;
  }
  // Past HighestNumber of a database closed properly lie only appends a journal undid: taking
  // them in would bring back changes that never happened. A set in-use byte means the header
  // may be older than the records, which then count.
  if (header.inUse == 0 && header.highest >= 0) plan.held = header.highest;
  return true;
}

// The header's chain is kept when it holds exactly the free records.
bool ChainSound(const DataHeader& header, const RepairPlan& plan) {
  // A count that differs from the header's already means the header is out of step with the
  // records, so the links need not be followed.
  if (header.highest != plan.held ||
      header.freeCount != static_cast<int32_t>(plan.free.size())) {
    return false;
  }
  // Marks the records visited, so that a chain running in a circle ends the walk.
  std::vector<bool> seen(static_cast<std::size_t>(plan.held) + 1, false);
  std::size_t count = 0;
  for (int32_t n = header.firstFree; n != -1; n = plan.records.heads[n]) {
    // The range test comes first, as a damaged link may hold any number and the tests after it
    // index by `n`. With 3, 5 and 8 free, 8-3-5 is kept, while 8-3-8 fails here at the second 8.
    if (n < 1 || n > plan.held || seen[n] || plan.records.use[n] != RecordUse::Free) return false;
    seen[n] = true;
    ++count;
  }
  // A chain that ends early passes every test above: 8-3 with 5 also free counts 2 of 3 and is
  // rebuilt.
  return count == plan.free.size();
}

// Needs `plan.layout`, `plan.recordLength` and `plan.held` settled. The header's chain start and
// the index entries go to the reader as evidence of which records are free.
bool SortOutRecords(const DatabaseFiles& files, const DataHeader& header,
                    const std::vector<int32_t>& pointedAt, RepairPlan& plan,
                    std::string& refusal) {
  FreeEvidence evidence;
  evidence.firstFree = header.firstFree;
  evidence.pointedAt.assign(static_cast<std::size_t>(plan.held) + 1, false);
  for (int32_t n : pointedAt) {
    // A damaged index can point outside the file; such numbers are dropped rather than used as a
    // subscript.
    if (n >= 1 && n <= plan.held) evidence.pointedAt[n] = true;
  }
  DosFile data;
  engine::SetUpDosFile(data, files.data);
  bool read = engine::OpenDosFileForReading(data) &&
              ReadBoardRecords(data, plan.layout, plan.recordLength, plan.held, plan.records,
                               evidence);
  if (data.Handle != platform::kNoHandle) engine::CloseDosFile(data);
  if (!read) {
    refusal = files.data + ": cannot be read (engine error " +
              engine::DescribeError(engine::EngineStatus.ErrorCode) + ")";
    return false;
  }
  plan.sharedKeys = KeepFirstOfEachKey(plan.layout, plan.records);
  // Ascending order matters: RebuildDataFile links the free records in the order of this list.
  for (int32_t n = 1; n <= plan.held; ++n) {
    if (plan.records.use[n] == RecordUse::Free) plan.free.push_back(n);
  }
  // Only now, as ChainSound compares the chain with the finished `plan.free`.
  plan.chainSound = ChainSound(header, plan);
  plan.firstFree = header.firstFree;
  plan.inUse = header.inUse != 0;
  return true;
}

void PrintSection(std::string_view title, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::cout << title << ":\n";
  for (const std::string& line : lines) std::cout << "  " << line << "\n";
}

}  // namespace

// The dialog file goes by the data file's base name, which may differ from the index file's.
DatabaseFiles FilesOf(std::string_view name) {
  DatabaseFiles files;
  engine::SplitFileNames(name, files.dataBase, files.indexBase);
  files.data = engine::ForceExtension(files.dataBase, "DAT");
  files.index = engine::ForceExtension(files.indexBase, "IX");
  files.dialog = engine::ForceExtension(files.dataBase, "DIA");
  return files;
}

// Expects a fresh `plan`, since damage and free records are appended to it.
bool MakeRepairPlan(const DatabaseFiles& files, BoardLayout named, RepairPlan& plan,
                    std::string& refusal) {
  DataHeader header;
  if (!ReadDataHeader(files.data, header, refusal)) return false;
  plan.recordLength = header.recordLength;
  std::string keysText;
  std::vector<int32_t> pointedAt;
  BoardLayout shown = InspectDamage(files, plan, keysText, pointedAt);
  if (!ChooseLayout(named, shown, header.recordLength, keysText, plan, refusal) ||
      !RecordsWhole(header, plan, refusal)) {
    refusal = files.data + ": " + refusal;  // the sysop is told which file says so
    return false;
  }
  return SortOutRecords(files, header, pointedAt, plan, refusal);
}

// Serves the dry run and the finished repair alike; only the last section's title differs, so a
// dry run shows the same figures a repair would.
void PrintRepairReport(const RepairPlan& plan, bool dryRun) {
  std::cout << LayoutName(plan.layout) << ": record length " << plan.recordLength << ", "
            << LayoutKeys(plan.layout).size() << " indexes\n";
  if (plan.damage.empty()) std::cout << "no damage found\n";
  PrintSection("damage found", plan.damage);
  std::vector<std::string> unreadable;
  for (const auto& [n, why] : plan.records.unreadable) {
    unreadable.push_back("record " + std::to_string(n) + ": " + why);
  }
  PrintSection("unreadable records, kept in the data file and out of the indexes", unreadable);
  PrintSection("keys two records give in a unique index, kept by the first", plan.sharedKeys);
  std::vector<std::string> rebuilt;
  // Whatever is not free counts as in use, unreadable records included if they are not marked
  // free: 10 held with 3 free gives 7.
  int32_t inUse = plan.held - static_cast<int32_t>(plan.free.size());
  rebuilt.push_back("data file: " + std::to_string(plan.held) + " records, " +
                    std::to_string(inUse) + " in use, " + std::to_string(plan.free.size()) +
                    " free" +
                    (plan.chainSound ? " (the free chain kept as it is)"
                                     : " (the free chain rebuilt in ascending order)"));
  // Indexes are numbered from 1, so slot 0 of `entries` is passed over.
  for (std::size_t i = 1; i < plan.records.entries.size(); ++i) {
    rebuilt.push_back("index " + std::to_string(i) + ": " +
                      std::to_string(plan.records.entries[i].size()) + " entries");
  }
  rebuilt.push_back("dialog file: an empty journal, every node re-reads the database");
  rebuilt.push_back("in-use byte: 0");
  PrintSection(dryRun ? "a repair would rebuild (dry run: nothing changed)" : "rebuilt", rebuilt);
}

}  // namespace tx::txdb
