#include "tools/txdb/repair.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <vector>

#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/database_files.h"
#include "engine/error_texts.h"
#include "engine/status.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/little_endian.h"
#include "tools/txdb/database_lock.h"
#include "tools/txdb/engine_start.h"
#include "tools/txdb/file_copy.h"
#include "tools/txdb/progress.h"
#include "tools/txdb/repair_plan.h"

namespace tx::txdb {

namespace {

using engine::DosFile;
using engine::EngineStatus;

constexpr int kMostCopies = 99;
// The base name's ending of the scratch file set the indexes are rebuilt in, beside the database.
constexpr std::string_view kScratchSuffix = "$";
// A copy is written under its name with this ending and renamed when it is whole, so that a
// copy cut short (the repair killed, the power lost) never looks like a backup.
constexpr std::string_view kUnfinishedSuffix = ".TMP";
// The exit status of a repair that a signal stopped before it wrote the database, when the
// signal's own default action does not end the process.
constexpr int kInterrupted = 128;

bool Interrupted() { return platform::InterruptingSignal() != 0; }

std::string ErrorText() { return "engine error " + engine::DescribeError(EngineStatus.ErrorCode); }

int Refuse(const std::string& why) {
  std::cerr << "txdb: repair: " << why << "; nothing was changed\n";
  return 2;
}

int HalfRepaired(const std::string& step, const std::vector<std::string>& copies) {
  std::cerr << "txdb: repair: " << step << " failed (" << ErrorText()
            << "); the database stays marked in use, so no node opens it half repaired: run "
               "the repair again, or put back the copy";
  for (const std::string& copy : copies) std::cerr << " " << copy;
  std::cerr << "\n";
  return 2;
}

// A signal before the first byte of the database was written: what the repair made is gone
// again, the database as it was.
int StoppedUntouched() {
  std::cerr << "txdb: repair: stopped by "
            << platform::InterruptionName(platform::InterruptingSignal())
            << " before it wrote the database: the database is as it was, nothing was changed\n";
  return kInterrupted;
}

// From the data file's name without its extension: a base name that carries one (ALLUSERS.DAT)
// would otherwise give the scratch set the database's own file names.
std::string ScratchBase(const DatabaseFiles& files) {
  const std::size_t extension = files.data.size() - std::string_view(".DAT").size();
  return files.data.substr(0, extension) + std::string(kScratchSuffix);
}

std::string ScratchName(const DatabaseFiles& files, const char* extension) {
  return engine::ForceExtension(ScratchBase(files), extension);
}

bool Exists(const std::string& name) {
  DosFile file;
  engine::SetUpDosFile(file, name);
  return engine::FileExists(file);
}

// A new file `to` holding what `from` holds, committed, written as `to` + ".TMP" and renamed
// when whole. Empty on success, else why not; `made` names the file there is to erase then
// (never one that was there before).
std::string CopyFile(const std::string& from, const std::string& to, std::string& made) {
  DosFile source, copy;
  engine::SetUpDosFile(source, from);
  const std::string unfinished = to + std::string(kUnfinishedSuffix);
  engine::SetUpDosFile(copy, unfinished);
  uint32_t size = 0;
  bool existed = false;
  made.clear();
  if (!engine::OpenDosFileForReading(source)) return ErrorText();
  bool ok = engine::CreateNewDosFile(copy, existed) && !existed;
  if (ok) made = unfinished;
  ok = ok && CopyContent(source, copy, size, Interrupted) && engine::FlushDosFile(copy, false);
  engine::CloseDosFile(source);
  if (copy.Handle != platform::kNoHandle) engine::CloseDosFile(copy);
  if (existed) return unfinished + " is there already";
  if (!ok) return Interrupted() ? "stopped" : ErrorText();
  int renamed = platform::RenameFile(unfinished, to);
  if (renamed != platform::kDosOk) {
    return "renaming " + unfinished + ": " + std::string(platform::IoErrorText(renamed));
  }
  made = to;
  return {};
}

void Erase(const std::string& name) {
  DosFile file;
  engine::SetUpDosFile(file, name);
  engine::EraseDosFile(file);
  engine::ClearStatus();
}

std::string CopyName(const std::string& name, int n) { return name + ".BAK" + std::to_string(n); }

// The first n that none of the three files has a copy NAME.EXT.BAKn of yet; 0 when all have.
int FreeCopyNumber(const DatabaseFiles& files) {
  for (int n = 1; n <= kMostCopies; ++n) {
    if (!Exists(CopyName(files.data, n)) && !Exists(CopyName(files.index, n)) &&
        !Exists(CopyName(files.dialog, n))) {
      return n;
    }
  }
  return 0;
}

void EraseCopies(std::vector<std::string>& copies) {
  for (const std::string& copy : copies) Erase(copy);
  copies.clear();
}

// Step 4. On failure, or at a signal, the copies made so far are erased again.
bool CopyFiles(const DatabaseFiles& files, std::vector<std::string>& copies, std::string& why) {
  const int n = FreeCopyNumber(files);
  if (n == 0) {
    why = "there are " + std::to_string(kMostCopies) + " copies of it already";
    return false;
  }
  for (const std::string& name : {files.data, files.index, files.dialog}) {
    if (!Exists(name)) continue;
    const std::string copy = CopyName(name, n);
    std::string made;
    std::string failure = CopyFile(name, copy, made);
    if (!made.empty()) copies.push_back(made);
    if (!failure.empty()) {
      why = "the copy " + copy + " cannot be written (" + failure + ")";
      EraseCopies(copies);
      return false;
    }
  }
  return true;
}

// What a repair stopped by SIGKILL or a power loss leaves beside the database: its scratch file
// set (a data file holding its header alone, and an index file) and copies cut short (.TMP).
// Each is recognised by its name and, for the scratch set, its content; none is the database's.
struct Leftovers {
  std::vector<std::string> ours;     // safe to remove
  std::string foreign;               // a file of a scratch name that is no scratch file
};

// The file's length; -1 when it cannot be opened and measured.
int64_t SizeOf(const std::string& name) {
  DosFile file;
  engine::SetUpDosFile(file, name);
  uint32_t size = 0;
  bool sized = engine::OpenDosFileForReading(file) && engine::SeekDosFileEnd(file, size);
  if (file.Handle != platform::kNoHandle) engine::CloseDosFile(file);
  engine::ClearStatus();
  return sized ? int64_t{size} : -1;
}

uint64_t LengthOf(const std::string& name) {
  return static_cast<uint64_t>(std::max<int64_t>(SizeOf(name), 0));
}

Leftovers FindLeftovers(const DatabaseFiles& files, int32_t recordLength) {
  Leftovers found;
  const std::string scratchData = ScratchName(files, "DAT");
  const std::string scratchIndex = ScratchName(files, "IX");
  if (Exists(scratchData)) {
    const int64_t size = SizeOf(scratchData);
    if (size >= 0 && size <= recordLength) {
      found.ours.push_back(scratchData);
    } else {
      found.foreign = scratchData;
    }
  }
  if (Exists(scratchIndex) && found.foreign.empty()) found.ours.push_back(scratchIndex);
  for (int n = 1; n <= kMostCopies; ++n) {
    for (const std::string& name : {files.data, files.index, files.dialog}) {
      std::string unfinished = CopyName(name, n) + std::string(kUnfinishedSuffix);
      if (Exists(unfinished)) found.ours.push_back(unfinished);
    }
  }
  return found;
}

bool WriteInUse(DosFile& data, uint8_t inUse) {
  const std::array<uint8_t, 1> byte{inUse};
  return engine::WriteBlock(data, engine::kDataInUseOffset, byte);
}

std::array<uint8_t, engine::kDataHeaderSize> HeaderImage(const RepairPlan& plan) {
  std::array<uint8_t, engine::kDataHeaderSize> image{};
  int32_t first = plan.chainSound ? plan.firstFree : plan.free.empty() ? -1 : plan.free.front();
  PutI32(image, engine::kDataFirstFree, first);
  PutI32(image, engine::kDataFreeCount, static_cast<int32_t>(plan.free.size()));
  PutI32(image, engine::kDataHighestNumber, plan.held);
  PutI32(image, engine::kDataRecordLength, plan.recordLength);
  PutI32(image, engine::kDataIndexCount, static_cast<int32_t>(LayoutKeys(plan.layout).size()));
  image[engine::kDataInUseOffset] = 1;
  return image;
}

// The in-use byte set (before the first change, so that no node opens the database until the
// repair is done) or cleared (after the last), committed. A byte written but not committed is
// written back as it was (`undone` tells whether that worked): a set that failed leaves the
// database as it was, a clear that failed leaves a database the disk may not hold repaired
// marked.
bool MarkInUse(const DatabaseFiles& files, uint8_t inUse, bool& undone) {
  DosFile data;
  engine::SetUpDosFile(data, files.data);
  undone = true;
  std::array<uint8_t, 1> was{};
  if (!engine::OpenDosFile(data, true)) return false;
  bool written = engine::ReadBlock(data, engine::kDataInUseOffset, was) && WriteInUse(data, inUse);
  bool ok = written && engine::FlushDosFile(data, true);
  if (written && !ok) {
    int16_t error = EngineStatus.ErrorCode;
    undone = WriteInUse(data, was[0]);
    EngineStatus.ErrorCode = error;
  }
  engine::CloseDosFile(data);
  return ok;
}

// Step 6.
bool RebuildDataFile(const DatabaseFiles& files, const RepairPlan& plan) {
  DosFile data;
  engine::SetUpDosFile(data, files.data);
  if (!engine::OpenDosFile(data, true)) return false;
  bool ok = true;
  for (std::size_t i = 0; ok && !plan.chainSound && i < plan.free.size(); ++i) {
    std::array<uint8_t, 4> link{};
    PutI32(link, 0, i + 1 < plan.free.size() ? plan.free[i + 1] : -1);
    ok = engine::WriteBlock(data, static_cast<int64_t>(plan.free[i]) * plan.recordLength, link);
  }
  ok = ok && engine::WriteBlock(data, 0, HeaderImage(plan)) && engine::FlushDosFile(data, true);
  engine::CloseDosFile(data);
  return ok;
}

bool AddEntries(engine::RecordFile& scratch, const RepairPlan& plan) {
  uint64_t total = 0, done = 0;
  for (const auto& entries : plan.records.entries) total += entries.size();
  StartProgress("building the new index, entries", total);
  bool ok = true;
  for (std::size_t i = 1; ok && i < plan.records.entries.size(); ++i) {
    for (const IndexEntry& e : plan.records.entries[i]) {
      AdvanceProgress(++done);
      ok = !Interrupted();
      if (ok) engine::AddKey(scratch, static_cast<int>(i), e.record, e.key);
      ok = ok && EngineStatus.Ok;
      if (!ok) break;
    }
  }
  EndProgress();
  return ok;
}

void EraseScratch(const DatabaseFiles& files) {
  Erase(ScratchName(files, "DAT"));
  Erase(ScratchName(files, "IX"));
}

// Step 5, beside the database: a scratch file set created with the layout's indexes and given
// every entry; `size` the length of its index file. False at a failure (EngineStatus tells) or a
// signal; the scratch set may then be left for the caller to erase.
bool BuildScratchIndex(const DatabaseFiles& files, const RepairPlan& plan, uint32_t& size) {
  std::span<const engine::KeyInfo> keys = LayoutKeys(plan.layout);
  engine::KeyInfoTable table{};
  std::copy(keys.begin(), keys.end(), table.begin());
  engine::RecordFile* f = nullptr;
  engine::CreateFileSet(f, ScratchBase(files), plan.recordLength,
                        static_cast<int16_t>(keys.size()), table);
  if (!EngineStatus.Ok) return false;
  bool ok = AddEntries(*f, plan);
  int16_t error = EngineStatus.ErrorCode;
  engine::CloseFileSet(f);
  ok = ok && EngineStatus.Ok;
  if (!ok && error != 0) EngineStatus.ErrorCode = error;
  DosFile index;
  engine::SetUpDosFile(index, ScratchName(files, "IX"));
  ok = ok && engine::OpenDosFileForReading(index) && engine::SeekDosFileEnd(index, size);
  if (index.Handle != platform::kNoHandle) engine::CloseDosFile(index);
  return ok && !Interrupted();
}

// The database's index file made as long as the new one, so that writing the new one over it
// cannot run out of room halfway: the bytes past its old end are zero pages no index reaches,
// and nodes never look there. `oldSize` tells what CutIndexBack restores.
bool ReserveIndexRoom(const std::string& index, uint32_t size, uint32_t& oldSize) {
  DosFile file;
  engine::SetUpDosFile(file, index);
  if (!engine::OpenDosFile(file, true)) return false;
  bool ok = engine::SeekDosFileEnd(file, oldSize);
  if (ok && size > oldSize) {
    ok = engine::ZeroFill(file, oldSize, size - oldSize) && engine::FlushDosFile(file, true);
    if (!ok) {
      int16_t error = EngineStatus.ErrorCode;
      engine::SeekDosFile(file, oldSize) && engine::WriteExact(file, {});
      EngineStatus.ErrorCode = error;
    }
  }
  engine::CloseDosFile(file);
  return ok;
}

void CutIndexBack(const std::string& index, uint32_t oldSize) {
  DosFile file;
  engine::SetUpDosFile(file, index);
  if (engine::OpenDosFile(file, true)) {
    engine::SeekDosFile(file, oldSize) && engine::WriteExact(file, {});
    engine::CloseDosFile(file);
  }
  engine::ClearStatus();
}

// Step 7: the scratch set's index file written over the database's own, cut to its length.
bool InstallIndexFile(const std::string& scratchIndex, const std::string& index) {
  DosFile from, to;
  engine::SetUpDosFile(from, scratchIndex);
  engine::SetUpDosFile(to, index);
  if (!engine::OpenDosFileForReading(from)) return false;
  uint32_t size = 0;
  bool ok = engine::OpenDosFile(to, true) && CopyContent(from, to, size, nullptr) &&
            engine::SeekDosFile(to, size) && engine::WriteExact(to, {}) &&
            engine::FlushDosFile(to, true);
  engine::CloseDosFile(from);
  if (to.Handle != platform::kNoHandle) engine::CloseDosFile(to);
  return ok;
}

// Step 8, first half: the dialog file cut back to its gate byte, an empty journal.
bool EmptyJournal(DosFile& dialog) {
  uint32_t size = 0;
  const std::array<uint8_t, 1> gate{0};
  bool ok = engine::SeekDosFileEnd(dialog, size) && (size > 0 || engine::WriteBlock(dialog, 0, gate));
  return ok && engine::SeekDosFile(dialog, 1) && engine::WriteExact(dialog, {}) &&
         engine::FlushDosFile(dialog, true);
}

int Status(const RepairPlan& plan) {
  return plan.records.unreadable.empty() && plan.sharedKeys.empty() ? 0 : 1;
}

// Before anything is made: what a stopped repair left is removed (and said), a file in the way
// that is no leftover refuses the repair.
bool RemoveLeftovers(const DatabaseFiles& files, const RepairPlan& plan, std::string& why) {
  Leftovers found = FindLeftovers(files, plan.recordLength);
  if (!found.foreign.empty()) {
    why = found.foreign + " is in the way: the repair builds its new index under that name, and "
          "this file holds records, so it is no scratch file a stopped repair left; the database "
          "is " + std::string(plan.inUse ? "marked in use" : "not marked in use") +
          ". Move it elsewhere and run the repair again";
    return false;
  }
  if (found.ours.empty()) return true;
  std::cout << "removed what a repair that was stopped left (a scratch index and copies cut "
               "short, none of them the database's):";
  for (const std::string& name : found.ours) {
    std::cout << " " << name;
    Erase(name);
  }
  std::cout << std::endl;
  return true;
}

// The new index file's length, from above: every page of an index holds 31 entries at least,
// and the index file has a row of pages per page number, one page of every index in each. (On
// a board of 1,000,000 files it says 236 MB for an index file of 120 MB.)
uint64_t NewIndexEstimate(const RepairPlan& plan) {
  uint64_t rowLength = 0, rows = 1;
  std::span<const engine::KeyInfo> keys = LayoutKeys(plan.layout);
  for (std::size_t i = 1; i < plan.records.entries.size(); ++i) {
    rowLength += engine::PageSizeFor(keys[i - 1].KeyLength);
    rows = std::max<uint64_t>(rows, 1 + plan.records.entries[i].size() / 30 + 2);
  }
  return rows * rowLength;
}

std::string Amount(uint64_t bytes) {
  constexpr uint64_t kMegabyte = 1024 * 1024;
  if (bytes < kMegabyte) return std::to_string((bytes + 1023) / 1024) + " KB";
  return std::to_string(bytes / kMegabyte) + "." + std::to_string(bytes % kMegabyte * 10 / kMegabyte) +
         " MB";
}

// Said before anything is written: what the repair writes beside the database, and whether
// the file system holds it. False with `why` when it does not.
bool RoomForTheRepair(const DatabaseFiles& files, const RepairPlan& plan, std::string& why) {
  const uint64_t oldIndex = LengthOf(files.index);
  const uint64_t copies = LengthOf(files.data) + oldIndex + LengthOf(files.dialog);
  const uint64_t index = NewIndexEstimate(plan);
  const uint64_t growth = index > oldIndex ? index - oldIndex : 0;
  const uint64_t needed = copies + index + growth + static_cast<uint64_t>(plan.recordLength);
  uint64_t free = 0;
  int error = platform::FreeSpace(files.data, free);
  std::cout << "the repair writes beside the database copies of its files (" << Amount(copies)
            << ") and a new index (up to " << Amount(index) << "): up to " << Amount(needed);
  if (error == platform::kDosOk) std::cout << "; " << Amount(free) << " free there";
  std::cout << std::endl;
  if (error != platform::kDosOk || free >= needed) return true;  // unknown: the writes will tell
  why = "the file system of " + files.data + " has " + Amount(free) + " free, the repair needs " +
        "up to " + Amount(needed) + " (copies " + Amount(copies) + ", the new index up to " +
        Amount(index) + "); make room, or copy the database where there is room and repair it there";
  return false;
}

// Steps 4 to 8, under the lock; `wrote` once the database is marked in use. Up to the mark a
// signal stops the repair and takes back what it made; from the mark on the repair finishes
// first, as stopping halfway would keep the board out until another repair ran.
int Rebuild(const DatabaseFiles& files, const RepairPlan& plan, DosFile& dialog, bool& wrote) {
  std::vector<std::string> copies;
  std::string why;
  if (!RemoveLeftovers(files, plan, why) || !RoomForTheRepair(files, plan, why)) {
    return Refuse(why);
  }
  if (!CopyFiles(files, copies, why)) return Interrupted() ? StoppedUntouched() : Refuse(why);
  uint32_t indexSize = 0, oldIndexSize = 0;
  bool built = BuildScratchIndex(files, plan, indexSize);
  if (!built) why = "the new index cannot be built beside the database (" + ErrorText() + ")";
  bool reserved = built && ReserveIndexRoom(files.index, indexSize, oldIndexSize);
  if (built && !reserved) why = "room for the new index file cannot be made (" + ErrorText() + ")";
  bool undone = true;
  bool marked = reserved && !Interrupted() && MarkInUse(files, 1, undone);
  if (reserved && !marked) why = "marking the database in use failed (" + ErrorText() + ")";
  if (!marked || Interrupted()) {
    if (!undone) return HalfRepaired("marking the database in use", copies);
    // The signal came with the mark: it goes again.
    if (marked && !MarkInUse(files, 0, undone)) return HalfRepaired("taking the mark back", copies);
    if (reserved && indexSize > oldIndexSize) CutIndexBack(files.index, oldIndexSize);
    EraseScratch(files);
    EraseCopies(copies);
    return Interrupted() ? StoppedUntouched() : Refuse(why);
  }
  wrote = true;
  // Said before the first change, so that a repair stopped anywhere (killed, the power lost)
  // has told where the old files are.
  std::cout << "copy of the files before the repair:";
  for (const std::string& copy : copies) std::cout << " " << copy;
  std::cout << std::endl;
  // Before the first byte of the records or indexes: every node, also one that holds the
  // database open with pages cached from before, re-reads the headers at its next lock or read
  // and finds the in-use byte it did not set, so none writes into a repair stopped halfway.
  if (!EmptyJournal(dialog)) return HalfRepaired("telling the nodes of the repair", copies);
  if (!RebuildDataFile(files, plan)) return HalfRepaired("rebuilding the data file", copies);
  if (!InstallIndexFile(ScratchName(files, "IX"), files.index)) {
    return HalfRepaired("writing the new index file", copies);
  }
  EraseScratch(files);
  if (!EmptyJournal(dialog)) return HalfRepaired("emptying the journal", copies);
  if (!MarkInUse(files, 0, undone)) return HalfRepaired("clearing the in-use byte", copies);
  PrintRepairReport(plan, false);
  if (Interrupted()) {
    std::cerr << "txdb: repair: " << platform::InterruptionName(platform::InterruptingSignal())
              << " came while the repair wrote the database; it finished the repair first\n";
  }
  return Status(plan);
}

int RepairLocked(const DatabaseFiles& files, const RepairOptions& options, DosFile& dialog,
                 bool& wrote) {
  RepairPlan plan;
  std::string refusal;
  if (!MakeRepairPlan(files, options.layout, plan, refusal)) return Refuse(refusal);
  if (!options.dryRun) {
    // Until now nothing was written, and a signal ended the process as it would.
    platform::CatchInterruptions();
    return Rebuild(files, plan, dialog, wrote);
  }
  PrintRepairReport(plan, true);
  return Status(plan);
}

int LockAndRepair(const DatabaseFiles& files, const RepairOptions& options) {
  if (!Exists(files.data)) return Refuse(files.data + ": no such data file");
  if (!Exists(files.index)) {
    return Refuse(files.index + ": the index file is missing (a database without it cannot "
                  "be told from another file)");
  }
  DatabaseLock lock;
  bool dialogExisted = Exists(files.dialog);
  bool lockable = !options.dryRun || dialogExisted;
  if (lockable) {
    switch (TakeDatabaseLock(lock, files.dialog, true, options.waitSeconds)) {
      case LockResult::Busy:
        return Refuse("a node holds the database's lock (" + files.dialog + ") and kept it for " +
                      std::to_string(options.waitSeconds) + " seconds; try again when it is "
                      "done, or wait longer with --wait SECONDS");
      case LockResult::Failed:
        return Refuse(files.dialog + ": cannot be opened to take the lock (" + ErrorText() + ")");
      case LockResult::Held:
        break;
    }
  }
  bool wrote = false;
  int status = RepairLocked(files, options, lock.dialog, wrote);
  ReleaseDatabaseLock(lock);
  if (lockable && !dialogExisted && !wrote) {  // the lock's dialog file goes with the refusal
    DosFile dialog;
    engine::SetUpDosFile(dialog, files.dialog);
    engine::EraseDosFile(dialog);
  }
  return status;
}

}  // namespace

int Repair(std::string_view name, const RepairOptions& options) {
  if (!StartEngine(false, 0, 0)) {
    std::cerr << "txdb: repair: the engine cannot start (" << ErrorText() << ")\n";
    return 2;
  }
  int status = LockAndRepair(FilesOf(name), options);
  platform::ReleaseInterruptions();
  StopEngine();
  if (status == kInterrupted) platform::EndByInterruption(platform::InterruptingSignal());
  return status;
}

}  // namespace tx::txdb
