// ALLFILES, the board's file database: one FileRecord per offered file, six indexes.
//
// FileRecord: a fixed part of 291 bytes and an attachment of attachLength (0..2048) bytes,
// stored as a variable-length record in blocks of 297 bytes. Fields interpreted here:
//   offset  width  field            type
//        0      4  recordStatus     signed 32-bit, 0 while in use (and in every record written)
//        4      4  fileSize         signed 32-bit bytes
//        8     13  fileName         text, 12 characters, upper-cased before every write
//       21     15  auxText          text, 14 characters
//       36      2  fileDate         day number, 0 = 1 Jan 1900; 0xFFFF no valid date
//       38      4  fileTime         seconds since midnight; -1 no valid time
//       42      2  transferDate     date of the upload, then of the last download
//       44      4  transferTime
//       48     26  uploader         text, 25 characters
//       74     61  description      text, 60 characters
//      135      2  attachLength     unsigned 16-bit
//      137      2  fileFlags        0x80 failed the upload scan; 0x08 groups index 4
//      139      2  timesDownloaded  unsigned 16-bit
//      143      2  area             unsigned 16-bit, 1 = first record of FILEAREA.DAT
//      145     66  keywords         6 texts of 10 characters at 145, 156, 167, 178, 189, 200
//      291      n  attachment       carried unchanged
//
// Indexes (key length, duplicates, key); the file-name key is
// PackedTextKey(PadText(fileName cut to 12, 0, 12), 9):
//   1   9  no   file-name key
//   2  11  no   WordKey(area) + file-name key
//   3   8  yes  WordKey(area) + WordKey(fileDate) + LongKey(fileTime)
//   4  10  no   "1" when fileFlags has 0x08, else "0", + file-name key
//   5  19  yes  empty when uploader is empty, else PackedTextKey(PadText(uploader, 0, 25), 19)
//   6   8  yes  one entry per distinct non-empty keyword: PackedTextKey(keyword, 8)
//
// Every change holds the file database's lock across its lookup, write and key changes.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bbsdb/key_encoding.h"
#include "engine/record_file.h"

namespace tx::bbsdb {

inline constexpr std::size_t kFileRecordStatus = 0;
inline constexpr std::size_t kFileSize = 4;
inline constexpr std::size_t kFileName = 8, kFileNameLength = 12;
inline constexpr std::size_t kFileAuxText = 21, kFileAuxTextLength = 14;
inline constexpr std::size_t kFileDate = 36;
inline constexpr std::size_t kFileTime = 38;
inline constexpr std::size_t kFileTransferDate = 42;
inline constexpr std::size_t kFileTransferTime = 44;
inline constexpr std::size_t kFileUploader = 48, kFileUploaderLength = 25;
inline constexpr std::size_t kFileDescription = 74, kFileDescriptionLength = 60;
inline constexpr std::size_t kFileAttachLength = 135;
inline constexpr std::size_t kFileFlags = 137;
inline constexpr std::size_t kFileTimesDownloaded = 139;
inline constexpr std::size_t kFileArea = 143;
inline constexpr std::size_t kFileKeywords = 145, kKeywordLength = 10, kKeywordSlots = 6;
inline constexpr std::size_t kFileFixedLength = 291;
inline constexpr std::size_t kMaxAttachLength = 2048;
inline constexpr int kFileIndexCount = 6;
inline constexpr int kKeywordIndex = 6;
// The six indexes as the database is created: key length, duplicates.
inline constexpr std::array<engine::KeyInfo, kFileIndexCount> kFileKeyLayout{
    {{9, 0}, {11, 0}, {8, 1}, {10, 0}, {19, 1}, {8, 1}}};
// The data file's record length: the blocks the variable-length records are stored in.
inline constexpr int32_t kFileBlockLength = 297;

inline constexpr uint16_t kFailedScanFlag = 0x80;
inline constexpr uint16_t kGroupFlag = 0x08;
inline constexpr uint16_t kNoDate = 0xFFFF;
inline constexpr int32_t kNoTime = -1;

struct FileRecord {
  std::vector<uint8_t> image;  // fixed part and attachment, 291 + attachLength bytes
};

// A record of the fixed length with every byte 0.
FileRecord EmptyFileRecord();
std::string FileNameOf(const FileRecord& record);
std::string KeywordOf(const FileRecord& record, std::size_t slot);  // slot 1..6
// Sets the attachment and attachLength (cut to 2048 bytes).
void SetAttachment(FileRecord& record, std::span<const uint8_t> attachment);

struct FileFacts {
  bool found = false;
  int32_t size = 0;
  uint16_t date = kNoDate;
  int32_t time = kNoTime;
};

Key FileNameKey(std::string_view name);
Key FileKey(const FileRecord& record, int index);  // indexes 1..5
Key KeywordKey(std::string_view keyword);
// The record's entries in the keyword index: one per distinct non-empty keyword.
std::set<Key> KeywordKeys(const FileRecord& record);

// Looks the name (cut to 12 characters) up on index 1; success is EngineStatus.Ok.
bool FindFileByName(std::string_view name, int32_t& ref);
// The area stored for the name; false when it is not in the database. A lookup or read that
// fails otherwise ends the program through FatalError with "Error loading record".
bool FindFileArea(std::string_view name, uint16_t& area);
// The same, 0 when the name is not in the database.
uint16_t FileAreaOf(std::string_view name);
void LoadFileRecord(int32_t ref, FileRecord& record);

// The directory entry of `path`, found only when it is a plain file: a directory, a FIFO or a
// device is no file a caller could have been sent or have sent. A size of 2 GiB or more reads as
// 2147483647, never wrapped. Its date is taken with a two-digit year, so a file of 20yy gets the
// day of 19yy; a day that year lacks (29 February 2000) is no valid date. Not found: size 0, no
// valid date and time.
FileFacts ReadFileFacts(std::string_view path);

// Adds `record` with its keys; false when its name is already in the database.
bool AddFileRecord(FileRecord& record);
// Writes `record` over the one stored under `oldName` (up to 12 characters) and brings the six
// indexes up to date. False when the old name is not found, or when the record is renamed onto
// a name that is already stored.
bool UpdateFileRecord(std::string_view oldName, FileRecord& record);

// The record of an upload, not yet stored: every field not given 0, the name upper-cased, the
// transfer date and time now, fileFlags 0x80 for a failed scan and 0x08 for `groupFlag`.
FileRecord UploadedFileRecord(std::string_view fileName, const FileFacts& facts,
                              std::string_view description, std::string_view uploader,
                              uint16_t area, bool failedScan, bool groupFlag,
                              std::string_view auxText);
// The upload post-processor's add, with its row-12 messages; false when the name exists.
bool AddUploadedFile(std::string_view fileName, const FileFacts& facts,
                     std::string_view description, std::string_view uploader, uint16_t area,
                     bool failedScan, bool groupFlag, std::string_view auxText);
// One more download of the file, with its row-13 messages.
void CountDownload(std::string_view fileName);

}  // namespace tx::bbsdb
