/*
 * Finds, adds and rewrites the variable-length file records and keeps indexes 1 to 5 and the
 * keyword index in step with them. A record travels as a byte image and its keys are computed from
 * the fields in that image, so a rewrite compares the keys of the stored and the new image and
 * touches only those that differ. Adds and updates take the file slot's lock before they search,
 * and release it only if they took it themselves, which lets CountDownload call UpdateFileRecord
 * under its own lock. An engine failure during a change ends the program through FatalError.
 */
#include "bbsdb/file_db.h"

#include <algorithm>
#include <set>

#include "bbsdb/board_date.h"
#include "bbsdb/connection.h"
#include "bbsdb/file_name_case.h"
#include "bbsdb/record_fields.h"
#include "engine/multi_user.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "frame/frame.h"
#include "platform/files.h"
#include "platform/screen.h"

namespace tx::bbsdb {

namespace {

using frame::kLightGreen;
using frame::kLightCyan;
using frame::kLightRed;
using frame::kYellow;
using frame::kWhite;
// Indexes are numbered from 1 but the layout from 0, so entry 0 describes index 1 and entry 4
// describes index 5.
constexpr std::size_t kFileNameKeyLength = kFileKeyLayout[0].KeyLength;
constexpr std::size_t kUploaderKeyLength = kFileKeyLayout[4].KeyLength;
constexpr std::size_t kKeywordKeyLength = kFileKeyLayout[kKeywordIndex - 1].KeyLength;

engine::RecordFile* FilesFile() { return Databases[kFileSlot].handle; }

// Slots count from 1 and lie kKeywordLength + 1 bytes apart: slot 3 starts 2 * (kKeywordLength +
// 1) bytes after kFileKeywords. Slot 0 would point before the first keyword.
std::size_t KeywordOffset(std::size_t slot) {
  return kFileKeywords + (slot - 1) * (kKeywordLength + 1);
}

// The length held in the image is capped, so a larger value there cannot push a record past the
// buffer that LoadFileRecord allots.
uint16_t AttachLength(const FileRecord& record) {
  return std::min<uint16_t>(GetU16(record.image, kFileAttachLength), kMaxAttachLength);
}

uint16_t RecordLength(const FileRecord& record) {
  return static_cast<uint16_t>(kFileFixedLength + AttachLength(record));
}

// The keyword text behind a keyword key of the record, for the failure message.
std::string KeywordWithKey(const FileRecord& record, const Key& key) {
  // A packed key is not readable text, so the keyword is recovered by building each slot's key
  // again until one matches. When two slots share a key, the first one's text is returned.
  for (std::size_t slot = 1; slot <= kKeywordSlots; ++slot) {
    if (KeywordKey(KeywordOf(record, slot)) == key) return KeywordOf(record, slot);
  }
  return {};
}

// Must run before keys are compared or added for the record, so that they are built from the name
// as it is stored.
void UpperCaseStoredName(FileRecord& record) {
  PutText(record.image, kFileName, kFileNameLength, UpperCaseFileName(FileNameOf(record)));
}

// The record must be stored already, because each key entry carries its ref. A failure stops the
// program before UnlockDatabase can commit the change.
void AddKeysOfNewRecord(FileRecord& record, int32_t ref) {
  for (int i = 1; i <= 5; ++i) {
    const Key key = FileKey(record, i);
    // A record without an uploader has no entry in index 5.
    if (key.empty()) continue;
    engine::SharedAddKey(*FilesFile(), i, ref, key);
    if (!engine::EngineStatus.Ok) frame::FatalError("Adding key number: " + std::to_string(i));
  }
  for (const Key& key : KeywordKeys(record)) {
    engine::SharedAddKey(*FilesFile(), kKeywordIndex, ref, key);
    if (!engine::EngineStatus.Ok) {
      frame::FatalError("Adding Keyword: " + KeywordWithKey(record, key));
    }
  }
}

void DeleteChangedKey(int index, int32_t ref, const Key& key) {
  engine::SharedDeleteKey(*FilesFile(), index, ref, key);
  if (!engine::EngineStatus.Ok) frame::FatalError("Unable to del key in update file rec: " + key);
}

// Drops just the stored keys that the new image no longer yields. Moving a file from area 3 to
// area 7, for example, removes its keys in indexes 2 and 3, which begin with the area, and leaves
// 1, 4 and 5 alone.
void DeleteChangedKeys(const FileRecord& stored, const FileRecord& record, int32_t ref) {
  for (int i = 1; i <= 5; ++i) {
    const Key old = FileKey(stored, i);
    if (!old.empty() && old != FileKey(record, i)) DeleteChangedKey(i, ref, old);
  }
  const std::set<Key> newKeywords = KeywordKeys(record);
  for (const Key& old : KeywordKeys(stored)) {
    if (!newKeywords.contains(old)) DeleteChangedKey(kKeywordIndex, ref, old);
  }
}

// The counterpart of DeleteChangedKeys, with the same comparison turned round. An uploader filled
// in for the first time had no old key to delete, so index 5 only gains an entry here.
void AddChangedKeys(const FileRecord& stored, const FileRecord& record, int32_t ref) {
  for (int i = 1; i <= 5; ++i) {
    const Key key = FileKey(record, i);
    if (key.empty() || key == FileKey(stored, i)) continue;
    engine::SharedAddKey(*FilesFile(), i, ref, key);
    if (!engine::EngineStatus.Ok) frame::FatalError("Unable to add file key: " + std::to_string(i));
  }
  const std::set<Key> oldKeywords = KeywordKeys(stored);
  for (const Key& key : KeywordKeys(record)) {
    if (oldKeywords.contains(key)) continue;
    engine::SharedAddKey(*FilesFile(), kKeywordIndex, ref, key);
    if (!engine::EngineStatus.Ok) {
      frame::FatalError("Unable to add file key/keyword index: " + KeywordWithKey(record, key));
    }
  }
}

// Under the lock: finds the record stored under the old name (false when it is not there),
// re-reads it (a stored record that is not in use is not written over), deletes the keys the new
// content changes, writes the new content and adds the new keys.
bool RewriteFileRecord(std::string_view oldName, FileRecord& record) {
  int32_t ref = 0;
  if (!FindFileByName(oldName, ref)) return false;
  FileRecord stored;
  LoadFileRecord(ref, stored);
  if (!engine::EngineStatus.Ok || GetI32(stored.image, kFileRecordStatus) != 0) {
    frame::FatalError("Error loading record");
  }
  // The caller's image may carry any status; the rewritten record is always marked as in use.
  PutI32(record.image, kFileRecordStatus, 0);
  UpperCaseStoredName(record);
  // Needs the stored image, which was read above before the write replaces it.
  DeleteChangedKeys(stored, record, ref);
  const uint16_t length = RecordLength(record);
  // The image is cut or extended to the length its attachment field implies, as its size is what
  // gets written: with 40 attachment bytes, kFileFixedLength + 40.
  record.image.resize(length);
  // The content is replaced under the same ref, so the keys that did not change still lead to this
  // record.
  engine::PutVariableRecord(*FilesFile(), ref, record.image);
  if (!engine::EngineStatus.Ok) {
    frame::FatalError("Update Error, Size: " + std::to_string(length) +
          ", Attach: " + std::to_string(AttachLength(record)) +
          ", Old: " + std::to_string(AttachLength(stored)));
  }
  AddChangedKeys(stored, record, ref);
  return true;
}

}  // namespace

// All zero means no attachment and status 0, which RewriteFileRecord takes as in use.
FileRecord EmptyFileRecord() { return FileRecord{std::vector<uint8_t>(kFileFixedLength, 0)}; }

std::string FileNameOf(const FileRecord& record) {
  return GetText(record.image, kFileName, kFileNameLength);
}

std::string KeywordOf(const FileRecord& record, std::size_t slot) {
  return GetText(record.image, KeywordOffset(slot), kKeywordLength);
}

// Replaces any earlier attachment: the image is first cut back to its fixed part, then the new
// bytes are appended and their count stored. Bytes beyond kMaxAttachLength are dropped. The span
// must not point into record.image, which is resized before the copy.
void SetAttachment(FileRecord& record, std::span<const uint8_t> attachment) {
  attachment = attachment.first(std::min(attachment.size(), kMaxAttachLength));
  record.image.resize(kFileFixedLength);
  record.image.insert(record.image.end(), attachment.begin(), attachment.end());
  PutU16(record.image, kFileAttachLength, static_cast<uint16_t>(attachment.size()));
}

// The name is cut or filled with zero bytes to the full field width before packing, so every name
// is packed from the same number of characters.
Key FileNameKey(std::string_view name) {
  return PackedTextKey(PadText(Cut(name, kFileNameLength), '\0', kFileNameLength),
                       kFileNameKeyLength);
}

// Builds the record's key for index 1 to 5; an empty result means the record has no entry there. A
// change to a field used here must go through UpdateFileRecord, or the index keeps the old key.
Key FileKey(const FileRecord& record, int index) {
  const uint16_t area = GetU16(record.image, kFileArea);
  switch (index) {
    case 1:
      return FileNameKey(FileNameOf(record));
    case 2:
      return WordKey(area) + FileNameKey(FileNameOf(record));
    case 3:
      return WordKey(area) + WordKey(GetU16(record.image, kFileDate)) +
             LongKey(GetI32(record.image, kFileTime));
    // The group flag leads the key as a digit character, so changing the flag alone moves the
    // record in this index only.
    case 4: {
      Key key(1, (GetU16(record.image, kFileFlags) & kGroupFlag) ? '1' : '0');
      return key + FileNameKey(FileNameOf(record));
    }
    case 5: {
      const std::string uploader = GetText(record.image, kFileUploader, kFileUploaderLength);
      if (uploader.empty()) return {};
      return PackedTextKey(PadText(uploader, '\0', kFileUploaderLength), kUploaderKeyLength);
    }
    default:
      return {};
  }
}

// Unlike file names and uploaders, a keyword is packed without zero padding first. An empty slot
// gives no key.
Key KeywordKey(std::string_view keyword) {
  if (keyword.empty()) return {};
  return PackedTextKey(keyword, kKeywordKeyLength);
}

// Two slots with one keyword give one entry.
std::set<Key> KeywordKeys(const FileRecord& record) {
  std::set<Key> keys;
  for (std::size_t slot = 1; slot <= kKeywordSlots; ++slot) {
    const Key key = KeywordKey(KeywordOf(record, slot));
    if (!key.empty()) keys.insert(key);
  }
  return keys;
}

// False covers both an absent name and a failed lookup. Callers that must tell them apart ask
// LookupNotFound before another engine operation changes the status.
bool FindFileByName(std::string_view name, int32_t& ref) {
  RetryFindKey(*FilesFile(), 1, ref, FileNameKey(name));
  return engine::EngineStatus.Ok;
}

bool FindFileArea(std::string_view name, uint16_t& area) {
  int32_t ref = 0;
  if (!FindFileByName(name, ref)) {
    // A lookup that failed is no name missing: its file would be counted in no area.
    if (!LookupNotFound()) frame::FatalError("Error loading record");
    // area is left as the caller set it; FileAreaOf relies on this to return 0 for an unknown
    // file.
    return false;
  }
  FileRecord record = EmptyFileRecord();
  // The area lies in the fixed part, so the attachment is not read.
  RetryGetVariableRecordPart(*FilesFile(), ref, record.image, kFileFixedLength);
  if (!engine::EngineStatus.Ok) frame::FatalError("Error loading record");
  area = GetU16(record.image, kFileArea);
  return true;
}

uint16_t FileAreaOf(std::string_view name) {
  uint16_t area = 0;
  FindFileArea(name, area);
  return area;
}

// The attachment's length is unknown until the record is read, so the buffer starts at the largest
// size and is trimmed afterwards. A failed read is not reported here: callers check EngineStatus.
void LoadFileRecord(int32_t ref, FileRecord& record) {
  record.image.assign(kFileFixedLength + kMaxAttachLength, 0);
  RetryGetVariableRecord(*FilesFile(), ref, record.image);
  record.image.resize(RecordLength(record));
}

FileFacts ReadFileFacts(std::string_view path) {
  FileFacts facts;
  platform::DirectoryEntry entry;
  // A missing path, or an entry that is no regular file, returns without found being set.
  if (platform::FindDirectoryEntry(path, entry) != 0 || !entry.regular) return facts;
  facts.found = true;
  // The record's size field is signed, so a file of 3000000000 bytes is entered as 2147483647.
  facts.size = static_cast<int32_t>(std::min<uint32_t>(entry.size, INT32_MAX));
  // The packed date holds years since 1980 in the top 7 bits, then 4 bits of month and 5 of day:
  // 7887 is 15, 6, 15, that is 15 June 1995.
  facts.date = DayNumberTwoDigitYear(1980 + (entry.date >> 9), (entry.date >> 5) & 0x0F,
                                     entry.date & 0x1F);
  // Seconds are kept in units of two: 28079 unpacks to 13, 45 and 15, giving 13:45:30 or 49530
  // seconds.
  facts.time = SecondsOfDay(entry.time >> 11, (entry.time >> 5) & 0x3F, 2 * (entry.time & 0x1F));
  return facts;
}

// The lock is taken before the search, so that no other node can add the same name between the
// search and the add. False means the name exists or the lookup failed.
bool AddFileRecord(FileRecord& record) {
  const bool tookIt = LockDatabase(kFileSlot);
  bool added = false;
  int32_t ref = 0;
  RetryFindKey(*FilesFile(), 1, ref, FileKey(record, 1));
  // Only "not found" makes room for the name; a lookup that failed otherwise adds nothing.
  if (LookupNotFound()) {
    UpperCaseStoredName(record);
    const uint16_t length = RecordLength(record);
    record.image.resize(length);
    engine::AddVariableRecord(*FilesFile(), ref, record.image);
    if (!engine::EngineStatus.Ok) frame::FatalError("Attempted to add record");
    AddKeysOfNewRecord(record, ref);
    added = true;
  }
  // Releasing the lock also commits the change, so an outer caller that already held it keeps that
  // step for itself.
  if (tookIt) UnlockDatabase(kFileSlot);
  return added;
}

bool UpdateFileRecord(std::string_view oldName, FileRecord& record) {
  const bool tookIt = LockDatabase(kFileSlot);
  bool updated = false;
  // Names are compared in upper case, so going from "readme.txt" to "README.TXT" is no rename.
  // Without this the search would find the record itself and refuse the update.
  const std::string newName = UpperCaseFileName(FileNameOf(record));
  int32_t other = 0;
  // A lookup that failed for another reason than "not found" does not clear the new name.
  const bool renamedOntoOther =
      UpperCaseFileName(Cut(oldName, kFileNameLength)) != newName &&
      (FindFileByName(newName, other) || !LookupNotFound());
  // The result stays false when the new name is not free or no record has the old one.
  if (!renamedOntoOther) updated = RewriteFileRecord(oldName, record);
  if (tookIt) UnlockDatabase(kFileSlot);
  return updated;
}

FileRecord UploadedFileRecord(std::string_view fileName, const FileFacts& facts,
                              std::string_view description, std::string_view uploader,
                              uint16_t area, bool failedScan, bool groupFlag,
                              std::string_view auxText) {
  // Fields not set below stay zero, so a new record starts with no downloads, no keywords and no
  // attachment.
  FileRecord record = EmptyFileRecord();
  PutI32(record.image, kFileSize, facts.size);
  PutText(record.image, kFileName, kFileNameLength, UpperCaseFileName(fileName));
  PutText(record.image, kFileAuxText, kFileAuxTextLength, auxText);
  PutU16(record.image, kFileDate, facts.date);
  PutI32(record.image, kFileTime, facts.time);
  // The transfer date and time are those of the upload, apart from the file's own date and time,
  // which form the key of index 3.
  PutU16(record.image, kFileTransferDate, Today());
  PutI32(record.image, kFileTransferTime, Now());
  PutText(record.image, kFileUploader, kFileUploaderLength, uploader);
  PutText(record.image, kFileDescription, kFileDescriptionLength, description);
  PutU16(record.image, kFileFlags,
         static_cast<uint16_t>((failedScan ? kFailedScanFlag : 0) | (groupFlag ? kGroupFlag : 0)));
  PutU16(record.image, kFileArea, area);
  return record;
}

bool AddUploadedFile(std::string_view fileName, const FileFacts& facts,
                     std::string_view description, std::string_view uploader, uint16_t area,
                     bool failedScan, bool groupFlag, std::string_view auxText) {
  int32_t ref = 0;
  // This search serves the message on screen. AddFileRecord searches again under the lock, so a
  // name that another node adds in between ends in the fatal message below.
  const bool exists = FindFileByName(fileName, ref);
  if (!exists && !LookupNotFound()) frame::FatalError("Error adding file to Database (ADDREC)");
  if (exists) {
    platform::WriteAt("* ERROR * ", 12, 1, kLightRed);
    platform::WriteAt("File: ", 12, 11, kLightCyan);
    platform::WriteAt(fileName, 12, 17, kWhite);
    platform::WriteAt(" already exists, add can not be completed!!", 12, 29, kLightGreen);
    return false;
  }
  FileRecord record = UploadedFileRecord(fileName, facts, description, uploader, area,
                                         failedScan, groupFlag, auxText);
  if (!AddFileRecord(record)) frame::FatalError("Error adding file to Database (ADDREC)");
  platform::WriteAt("File: ", 12, 1, kYellow);
  platform::WriteAt(fileName, 12, 7, kWhite);
  // "File: " fills columns 1 to 6 and a 12-character name columns 7 to 18, which leaves column 19
  // blank.
  platform::WriteAt("Added To The DataBase", 12, 20, kLightGreen);
  return true;
}

// The lock spans the read, the increment and the write, so two nodes counting the same file do not
// lose a download. UpdateFileRecord finds the lock held and leaves its release to this method.
void CountDownload(std::string_view fileName) {
  const bool tookIt = LockDatabase(kFileSlot);
  int32_t ref = 0;
  const bool found = FindFileByName(fileName, ref);
  if (!found && !LookupNotFound()) frame::FatalError("Error loading record");
  if (!found) {
    platform::WriteAt("Error ", 13, 1, kLightRed);
    platform::WriteAt(std::string(fileName) + " Doesn't exist in database", 13, 8, kLightRed);
    if (tookIt) UnlockDatabase(kFileSlot);
    return;
  }
  FileRecord record;
  LoadFileRecord(ref, record);
  // A record that was not read must not be written back over the stored one.
  if (!engine::EngineStatus.Ok) frame::FatalError("Error loading record");
  PutU16(record.image, kFileTimesDownloaded,
         static_cast<uint16_t>(GetU16(record.image, kFileTimesDownloaded) + 1));
  // Each download overwrites the transfer date and time, so they tell of the latest transfer and
  // not of the upload.
  PutU16(record.image, kFileTransferDate, Today());
  PutI32(record.image, kFileTransferTime, Now());
  // None of the fields changed above is part of a key.
  if (!UpdateFileRecord(fileName, record)) frame::FatalError("Updating File Record (UPDATEREC)");
  platform::WriteAt("File: ", 13, 1, kYellow);
  platform::WriteAt(FileNameOf(record), 13, 7, kWhite);
  platform::WriteAt("Updated In The DataBase.", 13, 20, kLightGreen);
  if (tookIt) UnlockDatabase(kFileSlot);
}

}  // namespace tx::bbsdb
