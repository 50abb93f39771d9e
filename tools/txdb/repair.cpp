#include "tools/txdb/repair.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <vector>

#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/dos_file.h"
#include "engine/error_texts.h"
#include "engine/file_names.h"
#include "engine/little_endian.h"
#include "engine/sections.h"
#include "engine/status.h"
#include "tools/txdb/database_lock.h"
#include "tools/txdb/engine_start.h"
#include "tools/txdb/repair_plan.h"

namespace tx::txdb {

namespace {

using engine::DosFile;
using engine::EngineStatus;

constexpr int kMostCopies = 99;
constexpr uint32_t kCopyPiece = 1 << 16;
// The base name's ending of the scratch file set the indexes are rebuilt in, beside the database.
constexpr std::string_view kScratchSuffix = "$";

std::string ErrorText() { return "engine error " + engine::DescribeError(EngineStatus.ErrorCode); }

int Refuse(const std::string& why) {
  std::cerr << "txdb: repair: " << why << "; nothing was changed\n";
  return 2;
}

int HalfRepaired(const std::string& step, const std::vector<std::string>& copies) {
  std::cerr << "txdb: repair: " << step << " failed (" << ErrorText()
            << "); the database stays marked in use: run the repair again, or put back the copy";
  for (const std::string& copy : copies) std::cerr << " " << copy;
  std::cerr << "\n";
  return 2;
}

bool Exists(const std::string& name) {
  DosFile file;
  engine::SetUpDosFile(file, name);
  return engine::FileExists(file);
}

// The whole content of `from` written over `to` from its start; false with EngineStatus set.
bool CopyContent(DosFile& from, DosFile& to, uint32_t& size) {
  bool ok = engine::SeekDosFileEnd(from, size);
  std::vector<uint8_t> piece;
  for (uint32_t at = 0; ok && at < size; at += kCopyPiece) {
    piece.resize(std::min(kCopyPiece, size - at));
    ok = engine::ReadBlock(from, at, piece) && engine::WriteBlock(to, at, piece);
  }
  return ok;
}

// A new file `to` holding what `from` holds, committed; `created` once the file is made (never
// over a file that is there already).
bool CopyFile(const std::string& from, const std::string& to, bool& created) {
  DosFile source, copy;
  engine::SetUpDosFile(source, from);
  engine::SetUpDosFile(copy, to);
  uint32_t size = 0;
  bool existed = false;
  created = false;
  if (!engine::OpenDosFileForReading(source)) return false;
  created = engine::CreateNewDosFile(copy, existed) && !existed;
  bool ok = created && CopyContent(source, copy, size) && engine::FlushDosFile(copy, false);
  engine::CloseDosFile(source);
  if (copy.Handle != platform::kNoHandle) engine::CloseDosFile(copy);
  return ok;
}

void Erase(const std::string& name) {
  DosFile file;
  engine::SetUpDosFile(file, name);
  engine::EraseDosFile(file);
  engine::ClearStatus();
}

// NAME.EXT.BAKn for the first n that none of the three files has a copy of yet.
std::string CopySuffix(const DatabaseFiles& files) {
  for (int n = 1; n <= kMostCopies; ++n) {
    std::string suffix = ".BAK" + std::to_string(n);
    if (!Exists(files.data + suffix) && !Exists(files.index + suffix) &&
        !Exists(files.dialog + suffix)) {
      return suffix;
    }
  }
  return {};
}

void EraseCopies(std::vector<std::string>& copies) {
  for (const std::string& copy : copies) Erase(copy);
  copies.clear();
}

// Step 4. On failure the copies made so far are erased again.
bool CopyFiles(const DatabaseFiles& files, std::vector<std::string>& copies, std::string& why) {
  std::string suffix = CopySuffix(files);
  if (suffix.empty()) {
    why = "there are " + std::to_string(kMostCopies) + " copies of it already";
    return false;
  }
  for (const std::string& name : {files.data, files.index, files.dialog}) {
    if (!Exists(name)) continue;
    bool created = false;
    bool copied = CopyFile(name, name + suffix, created);
    if (created) copies.push_back(name + suffix);
    if (!copied) {
      why = "the copy " + name + suffix + " cannot be written (" + ErrorText() + ")";
      EraseCopies(copies);
      return false;
    }
  }
  return true;
}

bool WriteInUse(DosFile& data, uint8_t inUse) {
  const std::array<uint8_t, 1> byte{inUse};
  return engine::WriteBlock(data, engine::kDataInUseOffset, byte);
}

std::array<uint8_t, engine::kDataHeaderSize> HeaderImage(const RepairPlan& plan) {
  std::array<uint8_t, engine::kDataHeaderSize> image{};
  int32_t first = plan.chainSound ? plan.firstFree : plan.free.empty() ? -1 : plan.free.front();
  engine::PutI32(image, 0, first);
  engine::PutI32(image, 4, static_cast<int32_t>(plan.free.size()));
  engine::PutI32(image, 8, plan.held);
  engine::PutI32(image, 12, plan.recordLength);
  engine::PutI32(image, 16, static_cast<int32_t>(LayoutKeys(plan.layout).size()));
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

// Step 5.
bool RebuildDataFile(const DatabaseFiles& files, const RepairPlan& plan) {
  DosFile data;
  engine::SetUpDosFile(data, files.data);
  if (!engine::OpenDosFile(data, true)) return false;
  bool ok = true;
  for (std::size_t i = 0; ok && !plan.chainSound && i < plan.free.size(); ++i) {
    std::array<uint8_t, 4> link{};
    engine::PutI32(link, 0, i + 1 < plan.free.size() ? plan.free[i + 1] : -1);
    ok = engine::WriteBlock(data, static_cast<int64_t>(plan.free[i]) * plan.recordLength, link);
  }
  ok = ok && engine::WriteBlock(data, 0, HeaderImage(plan)) && engine::FlushDosFile(data, true);
  engine::CloseDosFile(data);
  return ok;
}

bool AddEntries(engine::RecordFile& scratch, const RepairPlan& plan) {
  for (std::size_t i = 1; i < plan.records.entries.size(); ++i) {
    for (const IndexEntry& e : plan.records.entries[i]) {
      engine::AddKey(scratch, static_cast<int>(i), e.record, e.key);
      if (!EngineStatus.Ok) return false;
    }
  }
  return true;
}

// From the data file's name without its extension: a base name that carries one (ALLUSERS.DAT)
// would otherwise give the scratch set the database's own file names.
std::string ScratchBase(const DatabaseFiles& files) {
  const std::size_t extension = files.data.size() - std::string_view(".DAT").size();
  return files.data.substr(0, extension) + std::string(kScratchSuffix);
}

// The scratch file set's index file written over the database's own, cut to its length.
bool InstallIndexFile(const std::string& scratchIndex, const std::string& index) {
  DosFile from, to;
  engine::SetUpDosFile(from, scratchIndex);
  engine::SetUpDosFile(to, index);
  if (!engine::OpenDosFileForReading(from)) return false;
  uint32_t size = 0;
  bool ok = engine::OpenDosFile(to, true) && CopyContent(from, to, size) &&
            engine::SeekDosFile(to, size) && engine::WriteExact(to, {}) &&
            engine::FlushDosFile(to, true);
  engine::CloseDosFile(from);
  if (to.Handle != platform::kNoHandle) engine::CloseDosFile(to);
  return ok;
}

// Step 6: a scratch file set beside the database, created with the layout's indexes and given
// every entry, whose index file then replaces the database's. A failure leaves the database's
// index file as it was.
bool RebuildIndexFile(const DatabaseFiles& files, const RepairPlan& plan) {
  std::span<const engine::KeyInfo> keys = LayoutKeys(plan.layout);
  engine::KeyInfoTable table{};
  std::copy(keys.begin(), keys.end(), table.begin());
  const std::string scratch = ScratchBase(files);
  engine::RecordFile* f = nullptr;
  engine::CreateFileSet(f, scratch, plan.recordLength, static_cast<int16_t>(keys.size()), table);
  if (!EngineStatus.Ok) return false;
  bool ok = AddEntries(*f, plan);
  int16_t error = EngineStatus.ErrorCode;
  engine::CloseFileSet(f);
  ok = ok && EngineStatus.Ok;
  if (!ok && error != 0) EngineStatus.ErrorCode = error;
  ok = ok && InstallIndexFile(engine::ForceExtension(scratch, "IX"), files.index);
  error = EngineStatus.ErrorCode;
  Erase(engine::ForceExtension(scratch, "DAT"));
  Erase(engine::ForceExtension(scratch, "IX"));
  EngineStatus.ErrorCode = error;
  return ok;
}

// Step 7, first half: the dialog file cut back to its gate byte, an empty journal.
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

// Steps 4 to 7, under the lock; `wrote` once the copies are made.
int Rebuild(const DatabaseFiles& files, const RepairPlan& plan, DosFile& dialog, bool& wrote) {
  for (const char* extension : {"DAT", "IX"}) {
    std::string scratch = engine::ForceExtension(ScratchBase(files), extension);
    if (Exists(scratch)) return Refuse(scratch + " is in the way (left by an earlier repair?)");
  }
  std::vector<std::string> copies;
  std::string why;
  if (!CopyFiles(files, copies, why)) return Refuse(why);
  bool undone = true;
  if (!MarkInUse(files, 1, undone)) {
    if (!undone) return HalfRepaired("marking the database in use", copies);
    why = "marking the database in use failed (" + ErrorText() + ")";
    EraseCopies(copies);
    return Refuse(why);
  }
  wrote = true;
  // Said before the first change, so that a repair stopped anywhere (killed, the power lost)
  // has told where the old files are.
  std::cout << "copy of the files before the repair:";
  for (const std::string& copy : copies) std::cout << " " << copy;
  std::cout << std::endl;
  if (!RebuildDataFile(files, plan)) return HalfRepaired("rebuilding the data file", copies);
  if (!RebuildIndexFile(files, plan)) return HalfRepaired("rebuilding the index file", copies);
  if (!EmptyJournal(dialog)) return HalfRepaired("emptying the journal", copies);
  if (!MarkInUse(files, 0, undone)) return HalfRepaired("clearing the in-use byte", copies);
  PrintRepairReport(plan, false);
  return Status(plan);
}

int RepairLocked(const DatabaseFiles& files, const RepairOptions& options, DosFile& dialog,
                 bool& wrote) {
  RepairPlan plan;
  std::string refusal;
  if (!MakeRepairPlan(files, options.layout, plan, refusal)) return Refuse(refusal);
  if (!options.dryRun) return Rebuild(files, plan, dialog, wrote);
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
  StopEngine();
  return status;
}

}  // namespace tx::txdb
