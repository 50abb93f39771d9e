// A database's files, for the code above the engine that names, inspects, copies or mends them
// beside the operations (txdb): the names of its three files, the data file's header, and the
// file steps that answer with the engine's error numbers.
//
// Names: a database is named by one base name, or by a data base name and an index base name
// joined by ";"; its files are the data base name's .DAT and .DIA and the index base name's .IX.
// Number n of the data file (record 0 its header) lies at byte n x RecordLength.
//
// The file steps: one operating-system file as the engine keeps it. Every step but
// FlushDosFile first checks for a critical error: a drive that is not ready (the flag set by the
// critical-error handler, or the call's own drive-not-ready answer) fails the step with 10110; a
// temporary situation noted by the network handler fails it with 10140. Only then is the call's
// own result mapped. Each step returns EngineStatus.Ok and does not clear the status first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tx::engine {

// Removes every blank; the part before the first ";" is the data base name, the part after it
// (up to a second ";") the index base name. Without ";" both are the whole name.
void SplitFileNames(std::string_view name, std::string& dataBase, std::string& indexBase);

// Replaces the name's extension by `extension`, or appends "." and it when the name has none
// (its last "." followed by no directory separator, "\" or "/").
std::string ForceExtension(std::string_view name, std::string_view extension);

// The data file's header, the first 21 bytes of record 0 (sections.h tables it), and its fields.
inline constexpr uint32_t kDataHeaderSize = 21;
inline constexpr uint32_t kDataFirstFree = 0;      // first free record, -1 when none
inline constexpr uint32_t kDataFreeCount = 4;      // records on the free chain
inline constexpr uint32_t kDataHighestNumber = 8;  // highest record number handed out
inline constexpr uint32_t kDataRecordLength = 12;
inline constexpr uint32_t kDataIndexCount = 16;    // written as 32 bits; only its first byte read
inline constexpr uint32_t kDataInUseOffset = 20;   // 1 while changes are in progress or after a
                                                   // failed close
// An index page on disk (index_page.h tables it): a head, then up to kMaxItems items of the key
// length + 9 bytes each.
inline constexpr int kMaxItems = 62;
inline constexpr uint32_t kPageHeaderSize = 6;
inline uint32_t ItemSize(int keyLength) { return static_cast<uint32_t>(keyLength) + 9; }
inline uint32_t PageSizeFor(int keyLength) {
  return kPageHeaderSize + kMaxItems * ItemSize(keyLength);
}

struct DosFile {
  platform::FileHandle Handle = platform::kNoHandle;
  std::string Name;
  // Where the file stands for the engine (-1: not known), and where the host's descriptor
  // stands. ReadBlock, WriteBlock and ZeroFill move only the first (one positioned system call
  // each, no seek); a step that reads or writes at the current position first brings the
  // descriptor there, and a seek to where it already stands costs no system call.
  int64_t Position = -1;
  int64_t SystemPosition = -1;
  // Written through this handle since its last commit (FlushDosFile).
  bool Uncommitted = false;
};

// Names the file; Handle := closed. The name is kept whole: host paths routinely exceed the
// 64 characters of the DOS field, and a cut name would open another file.
void SetUpDosFile(DosFile& file, std::string_view name);

bool CreateDosFile(DosFile& file);
// Creates the file only when it is not there yet, never truncating one that is: existed := it
// was there (the step then succeeds and leaves the file closed and untouched).
bool CreateNewDosFile(DosFile& file, bool& existed);
// Read/write; deny-none when `shared`, compatibility mode otherwise.
bool OpenDosFile(DosFile& file, bool shared);
// Read-only, deny-none: for the tools that look at a database without changing it, so that a
// read-only copy can be inspected and no step can write by mistake.
bool OpenDosFileForReading(DosFile& file);
bool CloseDosFile(DosFile& file);
bool EraseDosFile(const DosFile& file);
bool SeekDosFile(DosFile& file, uint32_t position);
bool SeekDosFileEnd(DosFile& file, uint32_t& position);
// Fewer bytes than asked: 10075. An empty write cuts the file at the current position.
bool WriteExact(DosFile& file, std::span<const uint8_t> data);
// The attribute query. False also when the critical-error check failed (EngineStatus then tells).
bool FileExists(const DosFile& file);
// Commits the file's data and length (fsync). A failed commit fails the step: 10150 if
// `shared`, else 9904 for an invalid handle and 10140 for anything else, a drive that is not
// ready included (no critical-error check here: never a retry). The DOS fallback of closing and
// opening the file again commits nothing on the host and would drop the byte-range locks held
// through the handle, so it is not taken.
bool FlushDosFile(DosFile& file, bool shared);

// Seek, then move the bytes in pieces of at most 65520 bytes; stops at the first failure. The
// file then stands after the last byte moved.
bool ReadBlock(DosFile& file, int64_t position, std::span<uint8_t> buffer);
bool WriteBlock(DosFile& file, int64_t position, std::span<const uint8_t> data);

}  // namespace tx::engine
