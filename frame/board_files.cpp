/*
 * Opens the board's four record files, decodes the wanted records into the shared copies, and
 * writes a node's record back after an upload. The file entries below hold each handle and path
 * between calls, and the readers that fill those copies go through one common open that also
 * proves record 0 readable. MAKEWILD.DAT has to be read first, since the directory of NODEINFO.DAT
 * comes from its record. The area lookup hands its error number back to the caller; the other
 * record reads into the shared copies end the process on failure.
 */
#include "frame/board_files.h"

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "frame/fatal_error.h"
#include "frame/node_environment.h"
#include "frame/program.h"
#include "frame/screen_attributes.h"
#include "frame/upload_credit.h"
#include "platform/dos_error.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::frame {

MakewildRecord Makewild;
NodeInfoRecord NodeInfo;
FileAreaRecord FileArea;
SecLevelRecord SecLevel;
platform::OpenMode RecordFileMode = platform::OpenMode::Compatibility;

namespace {

using platform::FileHandle;
using platform::kNoHandle;
using platform::OpenMode;

// One configuration file: its record size, its messages and its handle while open.
struct BoardFile {
  std::string_view name;
  uint32_t recordSize;
  std::string_view missingText;
  std::string_view missingTextSetDl;
  std::string_view readErrorText;
  // Any value other than kNoHandle means the file is open; closing and the area lookup both rely
  // on that.
  FileHandle handle = kNoHandle;
  std::string path = {};  // as last opened, for the sysop's line beside a stop
};

BoardFile MakewildFile{"MAKEWILD.DAT", kMakewildRecordSize,
                       "ERROR - MAKEWILD.DAT does not exist in this directory!",
                       "Error MAKEWILD.DAT does not exist in this directory  ",
                       "ERROR - reading MAKEWILD.DAT - IOResult = "};
BoardFile NodeInfoFile{"NODEINFO.DAT", kNodeInfoRecordSize,
                       "Can't find NODEINFO.DAT - aborting. ",
                       "Can not locate NODEINFO.DAT - exiting!  ",
                       "Error - reading NODEINFO.DAT - IOResult = "};
BoardFile FileAreaFile{"FILEAREA.DAT", kFileAreaRecordSize,
                       "Can't find FILEAREA.DAT - aborting. ",
                       "Can not locate FILEAREA.DAT - exiting!  ",
                       "Error - reading FILEAREA.DAT - IOResult = "};
BoardFile SecLevelFile{"SECLEVEL.DAT", kSecLevelRecordSize,
                       "Can't find SECLEVEL.DAT - aborting. ",
                       "Can not locate SECLEVEL.DAT - exiting!  ",
                       "Error - reading SECLEVEL.DAT - IOResult = "};

// Record `index` of the open file into `record`: 0, or the I/O error number.
int ReadRecord(const BoardFile& file, uint32_t index, std::span<uint8_t> record) {
  // Records lie back to back from offset 0, so index 2 of FILEAREA.DAT starts at 2 * 303 = 606.
  int dosError = platform::SeekFile(file.handle, index * file.recordSize);
  if (dosError != platform::kDosOk) return platform::IoErrorFromDos(dosError);
  uint32_t bytesRead = 0;
  dosError = platform::ReadFile(file.handle, record, bytesRead);
  if (dosError != platform::kDosOk) return platform::IoErrorFromDos(dosError);
  // A read can succeed and still come back short at the end of the file: 100 of 303 bytes counts
  // as past the end, not as a record.
  return bytesRead == record.size() ? 0 : platform::kIoReadPastEnd;
}

// The unguarded read: a failure ends the process with its I/O error number.
void ReadRecordOrStop(const BoardFile& file, uint32_t index, std::span<uint8_t> record) {
  if (const int ioError = ReadRecord(file, index, record); ioError != 0) {
    platform::RuntimeError(ioError, file.path);
  }
}

void StopOnDosError(const BoardFile& file, int dosError) {
  if (dosError != platform::kDosOk) {
    platform::RuntimeError(platform::IoErrorFromDos(dosError), file.path);
  }
}

void WriteRecordOrStop(const BoardFile& file, uint32_t index, std::span<const uint8_t> record) {
  StopOnDosError(file, platform::SeekFile(file.handle, index * file.recordSize));
  uint32_t written = 0;
  StopOnDosError(file, platform::WriteFile(file.handle, record, written));
  if (written != record.size()) platform::RuntimeError(platform::kIoShortWrite, file.path);
}

void CloseOrStop(BoardFile& file) {
  if (file.handle == kNoHandle) return;
  const int dosError = platform::CloseFile(file.handle);
  // The handle is forgotten before the result is judged, so a failed close leaves none behind to
  // be closed again.
  file.handle = kNoHandle;
  StopOnDosError(file, dosError);
}

// The board's message says only that the file is missing; the line beside it says what the host
// found instead.
[[noreturn]] void MissingFile(const BoardFile& file, OpenMode mode, int dosError) {
  if (&file == &MakewildFile) platform::ClearScreen();
  TellFileTrouble(file.path, mode, dosError);
  FatalError(CurrentProgram == Program::SetDl ? file.missingTextSetDl : file.missingText,
             StopKind::MissingFile);
}

[[noreturn]] void RecordZeroUnreadable(const BoardFile& file, int ioError) {
  platform::ClearScreen();
  std::string line(file.readErrorText);
  line += std::to_string(ioError);
  platform::WriteAt(line, kErrorRow, 1, kWhite);
  platform::TellSysop(file.path + ": " +
                      (ioError == platform::kIoReadPastEnd
                           ? "shorter than one record of " + std::to_string(file.recordSize) +
                                 " bytes"
                           : std::string(platform::IoErrorText(ioError))));
  StopProgram(StopKind::MissingFile);
}

// The frame every reader shares: the open mode, the open (an earlier open of the same file is
// closed first), the missing-file action, and the check that record 0 can be read.
void OpenBoardFile(BoardFile& file, const std::string& directory, OpenMode mode) {
  RecordFileMode = mode;
  // Closing comes before the path changes, so that a failing close is reported under the path that
  // was really open.
  CloseOrStop(file);
  file.path = directory + std::string(file.name);
  if (const int dosError = platform::OpenFile(file.path, mode, file.handle);
      dosError != platform::kDosOk) {
    file.handle = kNoHandle;
    MissingFile(file, mode, dosError);
  }
  // The bytes read here are thrown away; the read only proves that one whole record exists, which
  // lets FindSecLevel read record 0 before it asks for the count.
  std::vector<uint8_t> record(file.recordSize);
  if (const int ioError = ReadRecord(file, 0, record); ioError != 0) {
    RecordZeroUnreadable(file, ioError);
  }
}

uint32_t RecordCount(const BoardFile& file) {
  uint32_t size = 0;
  StopOnDosError(file, platform::FileSize(file.handle, size));
  // The division drops a partial record at the end: 1500 bytes of SECLEVEL.DAT give 2 records of
  // 592, and the other 316 bytes are ignored.
  return size / file.recordSize;
}

}  // namespace

void ReadMakewild() {
  const OpenMode mode =
      CurrentProgram == Program::SetDl ? OpenMode::ReadOnlyDenyNone : OpenMode::Compatibility;
  OpenBoardFile(MakewildFile, HomePath, mode);
  std::array<uint8_t, kMakewildRecordSize> record;
  ReadRecordOrStop(MakewildFile, 0, record);
  DecodeMakewild(record, Makewild);
}

void ReadNodeInfo() {
  OpenBoardFile(NodeInfoFile, Makewild.nodeInfoPath, OpenMode::ReadOnlyDenyNone);
  std::array<uint8_t, kNodeInfoRecordSize> record;
  // Nodes index the file directly, node 3 at offset 3 * 238 = 714, and a node past the end of the
  // file stops the process.
  ReadRecordOrStop(NodeInfoFile, NodeNumber, record);
  DecodeNodeInfo(record, NodeInfo);
}

void OpenFileAreas() {
  OpenBoardFile(FileAreaFile, HomePath, OpenMode::ReadOnlyDenyNone);
  std::array<uint8_t, kFileAreaRecordSize> record;
  ReadRecordOrStop(FileAreaFile, 0, record);
  DecodeFileArea(record, FileArea);
}

int ReadFileArea(uint16_t area) {
  if (FileAreaFile.handle == kNoHandle) return platform::kIoFileNotOpen;
  // Area 0 is turned away before the subtraction below, where it would wrap to 4294967295.
  if (area == 0) return platform::kIoReadPastEnd;
  std::array<uint8_t, kFileAreaRecordSize> record;
  const int ioError = ReadRecord(FileAreaFile, area - 1u, record);
  if (ioError == 0) DecodeFileArea(record, FileArea);
  return ioError;
}

void CloseFileAreas() { CloseOrStop(FileAreaFile); }

std::vector<std::string> FileAreaDirectories() {
  std::vector<std::string> directories;
  FileHandle handle = kNoHandle;
  if (platform::OpenFile(HomePath + std::string(FileAreaFile.name), OpenMode::ReadOnlyDenyNone,
                         handle) != platform::kDosOk) {
    return directories;
  }
  std::array<uint8_t, kFileAreaRecordSize> bytes;
  uint32_t bytesRead = 0;
  FileAreaRecord area;
  // A short read ends the walk, so a partial last record yields no directories; paths repeated
  // between areas are kept as they come.
  while (platform::ReadFile(handle, bytes, bytesRead) == platform::kDosOk &&
         bytesRead == bytes.size()) {
    DecodeFileArea(bytes, area);
    for (const std::string* path :
         {&area.areaPath, &area.extraPath1, &area.extraPath2, &area.extraPath3}) {
      if (!path->empty()) directories.push_back(*path);
    }
  }
  platform::CloseFile(handle);
  return directories;
}

void FindSecLevel(const std::string& name) {
  OpenBoardFile(SecLevelFile, HomePath, OpenMode::ReadOnlyDenyNone);
  std::array<uint8_t, kSecLevelRecordSize> record;
  uint32_t index = 0;
  // After each pass, index is the number of records tried so far. With 3 records and no match,
  // records 0, 1 and 2 are read, index reaches 3 and the loop ends with record 2 in SecLevel.
  do {
    ReadRecordOrStop(SecLevelFile, index++, record);
    DecodeSecLevel(record, SecLevel);
  } while (SecLevel.levelName != name && index < RecordCount(SecLevelFile));
}

void CreditUploadTime(int32_t fileSize) {
  OpenBoardFile(NodeInfoFile, Makewild.nodeInfoPath, OpenMode::ReadWriteDenyNone);
  std::array<uint8_t, kNodeInfoRecordSize> record;
  // Encoding starts from the record's raw bytes, so writing back the copy from an earlier read
  // would undo whatever the board has changed in the other fields since then.
  ReadRecordOrStop(NodeInfoFile, NodeNumber, record);
  DecodeNodeInfo(record, NodeInfo);
  AdvanceTimeMark(NodeInfo, fileSize);
  WriteRecordOrStop(NodeInfoFile, NodeNumber, EncodeNodeInfo(NodeInfo));
  // Only the variable goes back; the handle itself stays open read/write until the next open or
  // close of NODEINFO.DAT.
  RecordFileMode = OpenMode::ReadOnlyDenyNone;
}

// Files that are not open are skipped, so this works whichever readers have run. A failing close
// ends the process there, and the files after it in the list are not reached here.
void CloseConfigurationFiles() {
  CloseOrStop(NodeInfoFile);
  CloseOrStop(MakewildFile);
  CloseOrStop(FileAreaFile);
  CloseOrStop(SecLevelFile);
}

}  // namespace tx::frame
