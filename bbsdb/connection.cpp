#include "bbsdb/connection.h"

#include <string>

#include "bbsdb/file_db.h"
#include "bbsdb/plain_file.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "engine/data_file.h"
#include "engine/database_files.h"
#include "engine/error_numbers.h"
#include "engine/error_texts.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "frame/frame.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::bbsdb {

std::array<SlotState, 3> Databases;
uint8_t RetryCount = 0;
std::string LockName;

namespace {

using frame::kWhite;
using frame::kYellow;
constexpr std::size_t kMaxNameLength = 128;
constexpr int32_t kPageBufferStep = 10000;
constexpr uint16_t kVarRecBufferSize = 512;

bool noteAreaSaved = false;
platform::SavedArea noteArea;
bool leaveHookInstalled = false;

// The pause generator: a linear congruential sequence from the seed 0, the same every run.
uint32_t randomSeed = 0;

// Scales the 32-bit state to 0..below-1 by keeping the high half of a 64-bit product. With below =
// 500 the first state, 1, gives 0 and the second, 134775814, gives 15, so the first two pauses
// last 500 and 515 ms.
uint32_t NextRandom(uint32_t below) {
  randomSeed = randomSeed * 134775813u + 1u;
  return static_cast<uint32_t>((static_cast<uint64_t>(randomSeed) * below) >> 32);
}

void PutNoteAreaBack() {
  if (!noteAreaSaved) return;
  platform::RestoreArea(noteArea);
  noteAreaSaved = false;
}

void NoteRetry() {
  // Saved only on the first retry of a series; saving again could replace the original cells with
  // later ones. Without a saved area no note is written.
  if (!noteAreaSaved) noteAreaSaved = platform::SaveArea(1, 65, 1, 80, noteArea);
  if (noteAreaSaved) {
    platform::WriteAt("Lock retry #" + std::to_string(RetryCount), kNoteRow, 1, kWhite);
  }
}

void NoteGiveUp() {
  platform::WriteAt(
      "Unable to lock file " + LockName + std::to_string(engine::EngineStatus.ErrorCode),
      kNoteRow, 1, kWhite);
}

// The operation RetryOpenDatabase repeats: journaled or plain as the board's open mode says.
void OpenDatabase(engine::RecordFile*& f, std::string_view name) {
  // Only the post-processors heed the open mode here; the set-up programs use the plain open
  // whatever it says.
  if (frame::IsPostProcessor() && frame::Makewild.openMode == 2) {
    engine::OpenRecordFileJournaled(f, name);
  } else {
    engine::OpenRecordFile(f, name);
  }
}

struct DatabaseLayout {
  std::string_view baseName;
  std::string_view directory;
  int32_t recordLength;
  std::span<const engine::KeyInfo> keys;
  // Both messages hold only the end of the sentence; UnableTo puts the program's own beginning in
  // front.
  std::string_view createMessage;
  std::string_view openMessage;
};

// "Unable to ..." in the post-processors, "Unable To ..." in the set-up programs.
std::string UnableTo(std::string_view rest) {
  return std::string(frame::IsPostProcessor() ? "Unable to " : "Unable To ") + std::string(rest);
}

// The board's message names the database, not its file nor what is wrong: the line beside it
// gives the engine's number and text and what the host finds at each file it cannot open.
[[noreturn]] void DatabaseStop(const std::string& name, std::string_view message) {
  // Must come before FatalError, which does not return.
  platform::TellSysop(name + ": " + engine::DescribeError(engine::EngineStatus.ErrorCode) +
                      DatabaseFileTroubles(name));
  frame::FatalError(message);
}

void OpenOrCreate(SlotState& slot, const DatabaseLayout& layout) {
  const std::string name(Cut(std::string(layout.directory) + std::string(layout.baseName),
                             kMaxNameLength));
  // A 0 in the board's path (a length byte reaching past its text) names no database: the name
  // is not found, never the file its text names up to the 0 (the host would end it there, and
  // the extension would cut off what follows).
  if (frame::HoldsZero(name)) {
    engine::SetError(engine::kErrPathNotFound);
    platform::TellSysop(frame::ShownPath(name) + ": " + std::string(frame::kZeroInPath));
    frame::FatalError(UnableTo(layout.openMessage));
  }
  if (NothingAt(name + ".DAT")) {
    std::array<engine::KeyInfo, engine::kMaxIndexes> keys{};
    std::copy(layout.keys.begin(), layout.keys.end(), keys.begin());
    engine::CreateRecordFile(slot.handle, name, layout.recordLength,
                             static_cast<int16_t>(layout.keys.size()), keys);
    if (!engine::EngineStatus.Ok) DatabaseStop(name, UnableTo(layout.createMessage));
    engine::CloseRecordFile(slot.handle);
    if (!engine::EngineStatus.Ok) DatabaseStop(name, UnableTo(layout.createMessage));
  }
  RetryOpenDatabase(slot.handle, name);
  if (!engine::EngineStatus.Ok) DatabaseStop(name, UnableTo(layout.openMessage));
}

}  // namespace

std::string DatabaseFileTroubles(std::string_view name, platform::OpenMode mode) {
  std::string dataBase, indexBase;
  // The data and index files may have different bases, so each path is built from its own; the
  // dialog file goes with the data file.
  engine::SplitFileNames(name, dataBase, indexBase);
  const std::string dialog = engine::ForceExtension(dataBase, "DIA");
  const std::string paths[] = {engine::ForceExtension(dataBase, "DAT"),
                               engine::ForceExtension(indexBase, "IX"), dialog};
  std::string troubles;
  for (const std::string& path : paths) {
    if (path == dialog && NothingAt(path)) continue;
    platform::FileHandle handle = platform::kNoHandle;
    // The open is only a test: a file that opens is closed at once and adds nothing to the text.
    if (const int error = platform::OpenFile(path, mode, handle); error != platform::kDosOk) {
      troubles += "; " + path + ": " + frame::FileTrouble(path, mode, error);
    } else {
      platform::CloseFile(handle);
    }
  }
  return troubles;
}

void StartEngine() {
  engine::StationNumber = frame::NodeNumber;
  engine::NetworkType = frame::Makewild.networkType;
  engine::InitEngine(engine::NetworkType != 0);
  if (!engine::EngineStatus.Ok) {
    frame::FatalError(frame::CurrentProgram == frame::Program::SetDl
                          ? "ERROR initializing engine  "
                          : "ERROR initializing engine");
  }
  platform::InstallEndHook(LeaveEngine);
  leaveHookInstalled = true;
  int32_t reserve = static_cast<int32_t>(platform::FreeMemory() / 2);
  while (reserve > 0) {
    engine::InitPageBuffer(static_cast<uint32_t>(reserve));
    if (engine::EngineStatus.Ok) return;
    reserve -= kPageBufferStep;
  }
  frame::FatalError(frame::MemoryMessage(), frame::StopKind::Memory);
}

void LeaveEngine() {
  if (!leaveHookInstalled) return;
  // Cleared before the engine is left, so a second call, whether direct or through the end hook,
  // returns at once.
  leaveHookInstalled = false;
  platform::RemoveEndHook(LeaveEngine);
  engine::ExitEngine();
  if (engine::EngineStatus.Ok) return;
  if (!frame::IsPostProcessor()) {
    platform::WriteAt("Unable To exit network successfully.", kNoteRow, 1, kWhite);
  } else {
    platform::WriteAt("Unable to exit network successfully.", kNoteRow, 1, kYellow);
  }
}

void AllocateVarRecBuffer() {
  constexpr std::string_view kMessage = "Not Enough Memory For Var Rec Buffer";
  if (engine::AllocVarRecBuffer(kVarRecBufferSize)) return;
  if (!frame::IsPostProcessor()) frame::FatalError(kMessage, frame::StopKind::Memory);
  platform::WriteAt(kMessage, 4, 25, kWhite);
  frame::StopProgram(frame::StopKind::Memory);
}

void ReleaseBuffersAndLeaveEngine() {
  // The buffers go back while the engine is still running; LeaveEngine comes last and also removes
  // the end hook.
  engine::ReleasePageBuffer();
  engine::FreeVarRecBuffer();
  LeaveEngine();
}

bool LockRetryCheck() {
  // Class 2 also holds "drive not ready", which on the host is a failing disk (an I/O error),
  // not another node: only a conflict with another node is waited for.
  const bool conflict = !engine::EngineStatus.Ok && engine::EngineErrorClass() == 2 &&
                        engine::EngineStatus.ErrorCode != engine::kErrDriveNotReady;
  if (!conflict) {
    RetryCount = 0;
    PutNoteAreaBack();
    return true;
  }
  if (RetryCount >= kMaxLockRetries) {
    NoteGiveUp();
    frame::NoteLockGivenUp();
    return true;
  }
  NoteRetry();
  ++RetryCount;
  platform::Delay(500 + NextRandom(500));
  return false;
}

bool LookupNotFound() { return engine::EngineStatus.ErrorCode == engine::kErrKeyNotFound; }

void RetryFindKey(engine::RecordFile& f, int keyNumber, int32_t& ref, std::string_view key) {
  key = Cut(key, kMaxKeyLength);
  do {
    engine::SharedFindKey(f, keyNumber, ref, key);
  } while (!LockRetryCheck());
}

void RetryGetRecord(engine::RecordFile& f, int32_t ref, std::span<uint8_t> record) {
  do {
    engine::SharedGetRecord(f, ref, record);
  } while (!LockRetryCheck());
}

void RetryGetVariableRecord(engine::RecordFile& f, int32_t ref, std::span<uint8_t> buffer) {
  // The length the engine reports is not handed on; a caller must learn it from the record itself,
  // as LoadFileRecord does.
  uint16_t length = 0;
  do {
    engine::GetVariableRecord(f, ref, buffer, length);
  } while (!LockRetryCheck());
}

void RetryGetVariableRecordPart(engine::RecordFile& f, int32_t ref, std::span<uint8_t> buffer,
                                uint16_t maxLength) {
  do {
    engine::GetVariableRecordPart(f, ref, buffer, maxLength);
  } while (!LockRetryCheck());
}

void RetryOpenDatabase(engine::RecordFile*& f, std::string_view name) {
  name = Cut(name, kMaxNameLength);
  do {
    OpenDatabase(f, name);
  } while (!LockRetryCheck());
  // Mode 1 keeps the plain open and adds a flush after each write; mode 2 has already taken the
  // journaled open instead.
  if (frame::IsPostProcessor() && frame::Makewild.openMode == 1) engine::SetFlushAfterWrite(true);
}

void RetryCloseDatabase(engine::RecordFile*& f) {
  do {
    engine::CloseRecordFile(f);
  } while (!LockRetryCheck());
}

namespace {

std::string LockNameOf(DatabaseSlot slot) { return slot == kUserSlot ? "USER" : "FILE"; }

}  // namespace

// The result tells the caller whether the lock is its own to release. That lets CountDownload hold
// the file lock while UpdateFileRecord, called inside it, gets false and leaves the lock alone.
bool LockDatabase(DatabaseSlot slot) {
  SlotState& state = Databases[slot];
  if (state.lockHeld) return false;
  LockName = LockNameOf(slot);
  do {
    engine::LockRecordFile(*state.handle);
  } while (!LockRetryCheck());
  state.lockHeld = true;
  // Everything done under one lock is one record's change (a file record with its keys): a node
  // that dies before the unlock leaves none of it.
  if (engine::EngineStatus.Ok) engine::BeginCombinedChange(*state.handle);
  return true;
}

void UnlockDatabase(DatabaseSlot slot) {
  SlotState& state = Databases[slot];
  if (!state.lockHeld) return;
  // A combined change the unlock cannot commit is undone: the caller's change did not happen,
  // and the program must not go on as if it had.
  if (!engine::CommitLockedChange(*state.handle)) {
    frame::FatalError("Unable to commit the change to file " + LockNameOf(slot) + " ");
  }
  do {
    engine::UnlockRecordFile(*state.handle);
  } while (!LockRetryCheck());
  state.lockHeld = false;
}

void OpenUserDatabase() {
  const int32_t recordLength = UserRecordLength(frame::Makewild.userTailCount);
  OpenOrCreate(Databases[kUserSlot],
               {"ALLUSERS", frame::Makewild.userDbPath, recordLength, kUserKeyLayout,
                "create user database", "open user database"});
  // An existing database may have been made with another userTailCount; with 10 the length must be
  // 870 + 40 = 910. The status is tested too, as the length means nothing if asking for it failed.
  if (engine::DataRecordLength(*Databases[kUserSlot].handle) != recordLength ||
      !engine::EngineStatus.Ok) {
    frame::FatalError("User record size mismatch");
  }
  Databases[kUserSlot].isOpen = true;
}

void OpenFileDatabase() {
  OpenOrCreate(Databases[kFileSlot],
               {"ALLFILES", frame::Makewild.fileDbPath, kFileBlockLength, kFileKeyLayout,
                "create file database", "open file database"});
  Databases[kFileSlot].isOpen = true;
}

void CloseDatabases() {
  for (int slot = kUserSlot; slot <= kFileSlot; ++slot) {
    SlotState& state = Databases[slot];
    if (!state.isOpen) continue;
    // Cleared before the close, so a further call passes over this slot even if its close failed.
    state.isOpen = false;
    RetryCloseDatabase(state.handle);
    if (!engine::EngineStatus.Ok) frame::FatalError("Error closing database");
  }
}

}  // namespace tx::bbsdb
