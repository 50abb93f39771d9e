/*
 * Creates, opens, closes and deletes a database's files, and stores, reads and frees its data
 * records. Create and open build the handle in a local pointer, fill descriptor 0 for the data
 * file and descriptors 1 upward for the indexes, enter it in the open list and only then hand it
 * to the caller. Record changes mark the file in use before they write; in JournalMode, adding and
 * deleting also run between BeginJournaledChange and FinishJournaledChange. Errors travel through
 * the shared EngineStatus, so clean-up has to preserve the code it finds there.
 */
#include "engine/data_file.h"

#include <string>

#include "engine/database_files.h"
#include "engine/error_numbers.h"
#include "engine/index_page.h"
#include "engine/journal.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/sections.h"
#include "engine/status.h"

namespace tx::engine {

namespace {

// Record 0 must hold the whole 21-byte data header, so no record may be shorter than that.
constexpr int32_t kMinRecordLength = 21;

void Fail(int16_t code) { SetError(code); }

// The error of a failed step survives the clean-up after it.
struct KeptError {
  // Captured at construction: declare the object before the first clean-up step, which may set a
  // code of its own.
  int16_t code = EngineStatus.ErrorCode;
  void Restore() const { SetError(code); }
};

void SetUpFileNames(RecordFile& file, const std::string& dataBase, const std::string& indexBase) {
  SetUpDosFile(file.DataFile, ForceExtension(dataBase, "DAT"));
  SetUpDosFile(file.IndexFile, ForceExtension(indexBase, "IX"));
  SetUpDosFile(file.DialogFile, ForceExtension(dataBase, "DIA"));
}

// Erases a file when it exists; failures are ignored and the status is cleared.
void EraseQuietly(const DosFile& file) {
  EraseDosFile(file);
  ClearStatus();
}

void CloseIfOpen(DosFile& file) {
  if (file.Handle != platform::kNoHandle) CloseDosFile(file);
}

// Closes and erases what the create made, frees the handle; the failing step's error stays.
void UndoCreate(RecordFile*& file) {
  KeptError kept;
  for (DosFile* made : {&file->IndexFile, &file->DataFile}) {
    // A file without a handle was not created by this call, so it is neither closed nor erased.
    if (made->Handle == platform::kNoHandle) continue;
    CloseDosFile(*made);
    EraseDosFile(*made);
  }
  FreeRecordFile(file);
  kept.Restore();
}

// Erases nothing, unlike UndoCreate: the files were there before the open.
void UndoOpen(RecordFile*& file) {
  KeptError kept;
  CloseIfOpen(file->IndexFile);
  CloseIfOpen(file->DataFile);
  FreeRecordFile(file);
  kept.Restore();
}

void StartDataSection(RecordFile& file, int32_t recordLength) {
  IndexDescriptor& d = file.Descriptors[0];
  d.FirstFree = -1;
  d.FreeCount = 0;
  d.HighestNumber = 0;
  d.Length = recordLength;
  d.HeaderDirty = true;
  d.ReusedFree = true;
  // Matches the in-use byte 1 that WriteNewDataHeader stores next.
  file.InUseMarked = true;
}

// Record 0 zero-filled, then the data header with every field 0 but InUse = 1: the real header
// reaches the disk at the close.
bool WriteNewDataHeader(RecordFile& file, int32_t recordLength) {
  if (!ZeroFill(file.DataFile, 0, static_cast<uint32_t>(recordLength))) return false;
  std::array<uint8_t, kDataHeaderSize> image{};
  image[kDataInUseOffset] = 1;
  return WriteBlock(file.DataFile, 0, image);
}

// Lays one page per index side by side to form a row; each SectionOffset is the sum of the page
// sizes before it. Key lengths 10 and 20 give pages of 1184 and 1804 bytes, so offsets 0 and 1184
// and a row of 2988 bytes.
bool StartIndexSections(RecordFile& file, int16_t indexCount, const KeyInfoTable& keys) {
  file.IndexCount = static_cast<int8_t>(indexCount);
  file.IndexRowsInUse = 0;
  file.IndexRowLength = 0;
  for (int i = 1; i <= indexCount; ++i) {
    // The key table counts from 0, the descriptors from 1, because descriptor 0 is the data file.
    const KeyInfo& key = keys[i - 1];
    if (key.KeyLength < 1 || key.KeyLength > kMaxKeyLength) {
      Fail(kErrKeyLengthRange);
      return false;
    }
    IndexDescriptor& d = file.Descriptors[i];
    d.KeyLength = key.KeyLength;
    d.Length = static_cast<int32_t>(PageSizeFor(key.KeyLength));
    d.SectionOffset = file.IndexRowLength;
    file.IndexRowLength += d.Length;
    d.KeyCount = d.FreeCount = d.HighestNumber = d.Root = 0;
    d.FirstFree = -1;
    d.AllowDuplicates = key.AllowDuplicates != 0;
    d.PathDepth = 0;
    d.PathValid = false;
    d.ReusedFree = true;
    d.HeaderDirty = true;
  }
  return true;
}

bool FillNewFiles(RecordFile& file, int32_t recordLength, int16_t indexCount,
                  const KeyInfoTable& keys) {
  StartDataSection(file, recordLength);
  if (!WriteNewDataHeader(file, recordLength)) return false;
  if (!StartIndexSections(file, indexCount, keys)) return false;
  // Row 0 of the index file; its length is known only after StartIndexSections has added up the
  // pages.
  if (indexCount > 0 &&
      !ZeroFill(file.IndexFile, 0, static_cast<uint32_t>(file.IndexRowLength))) {
    return false;
  }
  // Stays the last step that can fail: UndoCreate does not take the handle off the open list.
  if (!AppendToOpenList(&file)) {
    Fail(kErrCreateMemory);
    return false;
  }
  return true;
}

// The key length whose page size is `pageSize`, 0 when there is none.
int KeyLengthOfPageSize(int32_t pageSize) {
  for (int k = 1; k <= kMaxKeyLength; ++k) {
    // Inverts PageSizeFor by trial: sizes rise by 62 per key byte from 626 for length 1, so 1184
    // gives 10 and 1185 gives 0. Widening to 64 bits keeps a negative stored size from comparing
    // as a large unsigned one.
    if (static_cast<int64_t>(PageSizeFor(k)) == pageSize) return k;
  }
  return 0;
}

bool ReadIndexSections(RecordFile& file) {
  file.IndexRowsInUse = 0;
  file.IndexRowLength = 0;
  for (int i = 1; i <= file.IndexCount; ++i) {
    IndexDescriptor& d = file.Descriptors[i];
    // Sections must be read in order, since each offset is the sum of the lengths read before it.
    // A length that fits no key length stops the loop before it can shift the later offsets.
    d.SectionOffset = file.IndexRowLength;
    uint8_t unused = 0;
    if (!ReadSectionHeader(file, i, unused)) return false;
    int keyLength = KeyLengthOfPageSize(d.Length);
    if (keyLength == 0) {
      Fail(kErrStoredPageSize);
      return false;
    }
    d.KeyLength = static_cast<uint8_t>(keyLength);
    file.IndexRowLength += d.Length;
    // Keeps the largest page number of all the indexes: highest numbers 3, 7 and 5 give 7.
    if (d.HighestNumber > file.IndexRowsInUse) file.IndexRowsInUse = d.HighestNumber;
    d.PathDepth = 0;
    d.HeaderDirty = d.ReusedFree = d.PathValid = false;
  }
  return true;
}

// An inspection opens read-only; the engine's own opens read/write. Records and index pages
// are read through a mapping where the host allows it.
bool OpenSetFile(DosFile& file, bool shared, bool inspection) {
  if (!(inspection ? OpenDosFileForReading(file) : OpenDosFile(file, shared))) return false;
  MapDosFileForReads(file);
  return true;
}

bool CreateSetFile(DosFile& file) {
  if (!CreateDosFile(file)) return false;
  MapDosFileForReads(file);
  return true;
}

// `inUse` receives the data header's in-use byte; only an inspection opens a database whose
// byte is set.
bool OpenSections(RecordFile& file, bool shared, bool inspection, uint8_t& inUse) {
  // Read into a local first, because the descriptor array can be sized only once the header's
  // index count is known and checked.
  IndexDescriptor data;
  int8_t indexCount = 0;
  if (!ReadDataHeader(file, data, indexCount, inUse)) return false;
  if (indexCount < 0 || indexCount > kMaxIndexes) {
    Fail(kErrStoredIndexCount);
    return false;
  }
  if (!AllocateDescriptors(file, indexCount + 1)) {
    Fail(kErrOpenDescriptorMemory);
    return false;
  }
  if (indexCount > 0 && !OpenSetFile(file.IndexFile, shared, inspection)) {
    // Running out of file handles keeps its own code; every other failure to open the index file
    // becomes one error.
    if (EngineStatus.ErrorCode != kErrTooManyOpenFiles) Fail(kErrOpenIndexOrInUse);
    return false;
  }
  data.HeaderDirty = false;
  data.ReusedFree = false;
  file.Descriptors[0] = data;
  file.IndexCount = indexCount;
  if (!ReadIndexSections(file)) return false;
  // Tested after the index sections, so a bad stored page size is reported ahead of the in-use
  // error.
  if (inUse != 0 && !inspection) {
    Fail(kErrOpenIndexOrInUse);
    return false;
  }
  file.InUseMarked = false;
  if (!AppendToOpenList(&file)) {
    Fail(kErrOpenMemory);
    return false;
  }
  return true;
}

// A drive that is not ready keeps the database open so that the close can be repeated.
bool DriveReadyForClose(const RecordFile& file) {
  // Called only for the error it may leave in EngineStatus; a file that is merely missing does not
  // hold up the close. The caller must have cleared the status.
  FileExists(file.DataFile);
  if (EngineStatus.ErrorCode == kErrDriveNotReady) return false;
  if (file.IndexCount > 0) {
    FileExists(file.IndexFile);
    if (EngineStatus.ErrorCode == kErrDriveNotReady) return false;
  }
  return true;
}

// A good close leaves InUse = 0 on disk, a failed one InUse = 1.
bool CloseDataHeader(RecordFile& file, bool ok) {
  std::array<uint8_t, 1> inUse{1};
  if (ok) ok = ReadBlock(file.DataFile, kDataInUseOffset, inUse);
  // A byte still 0 on disk means no change marked the file since the open, so the header needs no
  // write. After an earlier failure the read is skipped, the byte keeps its initial 1, and the
  // header is written with in-use 1.
  if (inUse[0] == 0 && ok) return true;
  bool written = WriteSectionHeader(file, 0, ok ? 0 : 1);
  return ok && written;
}

// The open of OpenFileSet; an `inspection` opens read-only, also a database that was not
// closed properly.
void OpenSets(RecordFile*& file, std::string_view dataName, std::string_view indexName,
              bool shared, bool inspection, uint8_t& inUse) {
  ClearStatus();
  if (IsInOpenList(file)) return Fail(kErrAlreadyOpen);
  // The caller's pointer is assigned only at the very end, so a failed open leaves it as it was.
  RecordFile* opened = NewRecordFile();
  if (opened == nullptr) return Fail(kErrOpenMemory);
  SetUpFileNames(*opened, std::string(dataName), std::string(indexName));
  if (!OpenSetFile(opened->DataFile, shared, inspection)) {
    KeptError kept;
    FreeRecordFile(opened);
    return kept.Restore();
  }
  if (!OpenSections(*opened, shared, inspection, inUse)) return UndoOpen(opened);
  file = opened;
}

}  // namespace

void CreateFileSet(RecordFile*& file, std::string_view name, int32_t recordLength,
                   int16_t indexCount, const KeyInfoTable& keys) {
  ClearStatus();
  std::string dataBase, indexBase;
  SplitFileNames(name, dataBase, indexBase);
  // These two checks precede the first file step, so a refusal here touches nothing on disk. Key
  // lengths are checked later, in StartIndexSections, where a failure goes through UndoCreate.
  if (recordLength < kMinRecordLength) return Fail(kErrRecordLengthTooSmall);
  if (indexCount < 0 || indexCount > kMaxIndexes) return Fail(kErrIndexCountRange);
  RecordFile* made = NewRecordFile();
  if (made == nullptr) return Fail(kErrCreateMemory);
  SetUpFileNames(*made, dataBase, indexBase);
  EraseQuietly(made->DialogFile);
  if (!AllocateDescriptors(*made, indexCount + 1)) {
    FreeRecordFile(made);
    return Fail(kErrCreateDescriptorMemory);
  }
  if (!CreateSetFile(made->DataFile)) {
    KeptError kept;
    FreeRecordFile(made);
    return kept.Restore();
  }
  if (indexCount < 1) {
    EraseQuietly(made->IndexFile);
  } else if (!CreateSetFile(made->IndexFile)) {
    return UndoCreate(made);
  }
  if (!FillNewFiles(*made, recordLength, indexCount, keys)) return UndoCreate(made);
  file = made;
}

void OpenFileSet(RecordFile*& file, std::string_view dataName, std::string_view indexName,
                 bool shared) {
  uint8_t inUse = 0;
  OpenSets(file, dataName, indexName, shared, false, inUse);
}

void OpenFileSetForInspection(RecordFile*& file, std::string_view dataName,
                              std::string_view indexName, uint8_t& inUse) {
  // `shared` has no effect here, as an inspection takes the read-only open.
  OpenSets(file, dataName, indexName, false, true, inUse);
}

void CloseInspectedFileSet(RecordFile*& file) {
  ClearStatus();
  if (!IsInOpenList(file)) return Fail(kErrNotOpen);
  RemoveFromOpenList(file);
  // Dropped rather than flushed, so that closing writes nothing.
  DropPages(*file);
  bool ok = file->IndexCount == 0 || CloseDosFile(file->IndexFile);
  // The close stands left of && so that it runs even when the index file's close failed.
  ok = CloseDosFile(file->DataFile) && ok;
  FreeRecordFile(file);
  ClearStatus();
  if (!ok) Fail(kErrCloseFailed);
}

void CloseFileSet(RecordFile*& file) {
  ClearStatus();
  if (!IsInOpenList(file)) return Fail(kErrNotOpen);
  // Must come before the handle leaves the open list; otherwise a repeated close would be refused
  // as not open.
  if (!DriveReadyForClose(*file)) return;
  ClearStatus();
  RemoveFromOpenList(file);
  RecordFile& f = *file;
  // In these modes the close writes neither pages nor header; the buffered pages are just dropped.
  bool writtenThrough = (f.SharedState != nullptr && NetworkActive) || f.JournalMode;
  bool ok = true;
  if (writtenThrough) {
    DropPages(f);
  } else if (!FlushFile(f, true)) {
    ok = false;
    DropPages(f);  // no slot may keep pointing at the handle freed below
  }
  if (f.IndexCount > 0) ok = CloseDosFile(f.IndexFile) && ok;
  // After the index file's close, so that its failure leaves the in-use byte at 1, and before the
  // data file's close, which ends the chance to write.
  if (!writtenThrough) ok = CloseDataHeader(f, ok);
  ok = CloseDosFile(f.DataFile) && ok;
  if (f.JournalMode || f.SharedState != nullptr) ok = CloseDosFile(f.DialogFile) && ok;
  StopJournal(f);
  FreeRecordFile(file);
  ClearStatus();
  if (!ok) Fail(kErrCloseFailed);
}

void DeleteFileSet(std::string_view name) {
  ClearStatus();
  std::string dataBase, indexBase;
  SplitFileNames(name, dataBase, indexBase);
  DosFile data, index, dialog;
  SetUpDosFile(data, ForceExtension(dataBase, "DAT"));
  SetUpDosFile(index, ForceExtension(indexBase, "IX"));
  SetUpDosFile(dialog, ForceExtension(dataBase, "DIA"));
  // The data file decides: if it cannot be erased, the index and dialog files stay and its error
  // is reported. A missing index or dialog file is no error.
  if (!EraseDosFile(data)) return;
  EraseQuietly(index);
  EraseQuietly(dialog);
}

int32_t DataRecordLength(const RecordFile& file) {
  ClearStatus();
  return file.Descriptors[0].Length;
}

void AddRecord(RecordFile& file, int32_t& n, std::span<const uint8_t> record) {
  ClearStatus();
  if (!MarkFileInUse(file)) return;
  if (file.JournalMode && !BeginJournaledChange(file, 0)) return;
  // A chain head freed within this same change is not reused. If that is record 7 and
  // HighestNumber is 40, the new record becomes 41 and 7 stays on the chain.
  bool allocated = file.JournalMode && FreedInChange(file, file.Descriptors[0].FirstFree)
                       ? AppendRecordNumber(file, n, 0)
                       : AllocateRecordNumber(file, n, 0);
  bool appended = allocated && !file.Descriptors[0].ReusedFree;
  // A record taken from the free chain is written over its link: after the journal that gives
  // the link back. An appended one lies past every count the journal restores, unless the
  // record's write saves the data header too (single-user mode, PutRecord).
  const bool journalFirst = !appended || CommitsOwnWrites(file);
  // Each step runs only if the one before it succeeded, so the record is not written unless its
  // number was allocated and, in JournalMode, logged.
  bool ok = allocated && (!file.JournalMode ||
                          (LogTakenNumber(file, n) && (!journalFirst || CommitJournal(file))));
  if (ok) {
    PutRecord(file, n, record);
    ok = EngineStatus.Ok;
  }
  // Takes back the appended number: if writing record 41 fails, HighestNumber returns to 40 and
  // the next append gets 41 again.
  if (!ok && appended) file.Descriptors[0].HighestNumber -= 1;
  if (!file.JournalMode) return;
  FinishJournaledChange(file, !EngineStatus.Ok, kErrAddRecordRolledBack);
}

void GetRecord(RecordFile& file, int32_t n, std::span<uint8_t> record) {
  ClearStatus();
  int32_t length = file.Descriptors[0].Length;
  // With 100-byte records, record 3 is bytes 300 to 399. A buffer shorter than the record length
  // breaks the precondition of `first`; a failed read is reported through EngineStatus alone.
  ReadBlock(file.DataFile, PositionOf(file, n, 0), record.first(static_cast<size_t>(length)));
}

void PutRecord(RecordFile& file, int32_t n, std::span<const uint8_t> record) {
  ClearStatus();
  // Record 0 is the data header, which a caller's record would overwrite.
  if (n == 0) return Fail(kErrPutRecordZero);
  if (file.JournalMode && ChangeRefused(file)) return;
  if (!MarkFileInUse(file)) return;
  int32_t length = file.Descriptors[0].Length;
  if (!WriteBlock(file.DataFile, PositionOf(file, n, 0),
                  record.first(static_cast<size_t>(length)))) {
    return;
  }
  if (file.JournalMode && CommitsOwnWrites(file)) SaveDataHeader(file);
}

void DeleteRecord(RecordFile& file, int32_t n) {
  ClearStatus();
  if (n == 0) return Fail(kErrDeleteRecordZero);
  if (!MarkFileInUse(file)) return;
  if (!file.JournalMode) {
    FreeRecordNumber(file, n, 0);
    return;
  }
  if (!BeginJournaledChange(file, 0)) return;
  // Freeing puts a chain link over the record's first four bytes, so the header and the record's
  // head are logged and committed before that. A failing step skips the rest, but
  // FinishJournaledChange still runs and learns of it.
  bool ok = LogHeaderOnce(file, kNoReusedNumber) && LogRecordHead(file, n) &&
            CommitJournal(file) && FreeRecordNumber(file, n, 0);
  FinishJournaledChange(file, !ok, kErrDeleteRecordRolledBack);
}

void SetFlushAfterWrite(bool on) { FlushAfterWrite = on; }

}  // namespace tx::engine
