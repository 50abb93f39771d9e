/*
 * Lays out a small board in a new or empty directory: configuration records, area files, transfer
 * options, activity logs and, last, the two databases. kFiles drives both the files on disk and
 * their ALLFILES records, so the files must be written before the databases, whose records take
 * size and time from them. The plain file steps stop at the first error and return false with the
 * reason in `failure`; a failed database step ends the process through an end hook instead. The
 * configuration holds DOS paths on C:, while the build itself works with host paths under the
 * given directory.
 */
#include "tools/txboard/sample_board.h"

#include <iostream>
#include <span>
#include <vector>

#include "bbsdb/activity_log.h"
#include "bbsdb/connection.h"
#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "engine/page_buffer.h"
#include "engine/startup.h"
#include "engine/variable_records.h"
#include "frame/board_files.h"
#include "frame/board_records.h"
#include "frame/node_environment.h"
#include "platform/directories.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::txboard {

namespace {

using Bytes = std::vector<uint8_t>;

// File sharing with the node number as station, so several nodes can share the databases.
constexpr uint8_t kNetworkType = 2;
// Goes into MAKEWILD.DAT and into the settings BuildDatabases works with; the two must agree,
// since the board's programs go by the file.
constexpr uint16_t kUserTailCount = 10;
// NodeInfo writes one record for each of its callers, so its list has to stay this long too.
constexpr int kNodes = 4;  // nodes 0 to 3

struct SampleUser {
  const char* name;
  const char* level;
  uint16_t uploads, downloads;
  int32_t uploadKb, downloadKb;
};
// The order counts: AddUsers numbers the users by their place here. Each level must be a name
// SecLevels writes. The totals stand on their own and are not summed from kFiles: Bob Uploader has
// 6 uploads but two files below.
constexpr SampleUser kUsers[] = {
    {"Sysop", "SYSOP", 3, 0, 98, 0},
    {"Alice Caller", "MEMBER", 1, 9, 29, 210},
    {"Bob Uploader", "MEMBER", 6, 2, 412, 51},
    {"New Caller", "NEW", 0, 0, 0, 0},
};

// `directory` has to be the last part of the path FileAreas gives area number `area`, and one of
// the directories WriteAreaFiles makes; otherwise the record and the file on disk part ways.
struct SampleFile {
  uint16_t area;
  const char* directory;
  const char* name;
  uint32_t size;
  const char* description;
  const char* uploader;
  uint16_t downloads;
  const char* keyword;
};
constexpr SampleFile kFiles[] = {
    {1, "GENERAL", "README.TXT", 1480, "Start here: what this board offers", "Sysop", 21, "HELP"},
    {1, "GENERAL", "RULES.TXT", 2210, "The rules of this board", "Sysop", 55, "RULES"},
    {2, "UTILS", "PKZIP.EXE", 42166, "The archiver every board needs", "Sysop", 31, "ARCHIVER"},
    {2, "UTILS", "LIST.COM", 9410, "Text file viewer", "Bob Uploader", 7, ""},
    {3, "UPLOADS", "CHESS.ZIP", 48213, "Chess against the computer", "Bob Uploader", 2, "GAMES"},
};

// Records are laid end to end with nothing between them, so a record is found by its position
// alone.
template <std::size_t N>
void Append(Bytes& out, const std::array<uint8_t, N>& record) {
  out.insert(out.end(), record.begin(), record.end());
}

Bytes Makewild() {
  frame::MakewildRecord makewild;
  makewild.fileDbPath = "C:\\DB\\";
  makewild.userDbPath = "C:\\DB\\";
  makewild.nodeInfoPath = "C:\\";
  makewild.networkType = kNetworkType;
  makewild.openMode = 0;
  makewild.defaultNode = 1;
  // Has to equal the number of records FileAreas writes: the upload command takes this as its
  // highest area number, then reads that area's record.
  makewild.areaCount = 3;
  makewild.userTailCount = kUserTailCount;
  makewild.defaultComPort = 0;  // no serial port: the programs run locally
  Bytes bytes;
  Append(bytes, frame::EncodeMakewild(makewild));
  return bytes;
}

Bytes NodeInfo() {
  const char* const callers[] = {"Sysop", "Alice Caller", "Bob Uploader", ""};
  Bytes bytes;
  for (const char* caller : callers) {
    frame::NodeInfoRecord node;
    node.callerName = caller;
    node.nodeRate = 100;
    node.markDay = 46000;
    node.markSeconds = 43200;
    Append(bytes, frame::EncodeNodeInfo(node));
  }
  return bytes;
}

// An area's number is its place in this list, counted from 1, so Utilities is area 2 as in kFiles.
// Each path ends in a backslash because a file's path is made by appending its name directly; the
// upload command refuses an area whose path lacks the separator.
Bytes FileAreas() {
  const std::pair<const char*, const char*> areas[] = {
      {"General Files", "C:\\FILES\\GENERAL\\"},
      {"Utilities", "C:\\FILES\\UTILS\\"},
      {"New Uploads", "C:\\FILES\\UPLOADS\\"},
  };
  Bytes bytes;
  for (const auto& [name, path] : areas) {
    frame::FileAreaRecord area;
    area.areaName = name;
    area.areaPath = path;
    Append(bytes, frame::EncodeFileArea(area));
  }
  return bytes;
}

// Access and upload are separate sets, and neither implies the other: NEW has access to area 1 but
// uploads to area 3.
Bytes SecLevels() {
  struct Level {
    const char* name;
    std::vector<uint16_t> access;
    std::vector<uint16_t> upload;
  };
  const Level levels[] = {
      {"NEW", {1}, {3}},
      {"MEMBER", {1, 2}, {2, 3}},
      {"SYSOP", {1, 2, 3}, {1, 2, 3}},
  };
  Bytes bytes;
  for (const auto& l : levels) {
    frame::SecLevelRecord level;
    level.levelName = l.name;
    for (uint16_t a : l.access) frame::AddAreaToSet(level.accessAreas, a);
    for (uint16_t a : l.upload) frame::AddAreaToSet(level.uploadAreas, a);
    Append(bytes, frame::EncodeSecLevel(level));
  }
  return bytes;
}

// 0, or the DOS error of the create, write or close.
int WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
  platform::FileHandle handle = platform::kNoHandle;
  int dosError = platform::CreateFile(path, handle);
  if (dosError != platform::kDosOk) return dosError;
  uint32_t written = 0;
  dosError = platform::WriteFile(handle, bytes, written);
  // Closed before the write's result is looked at, so a failed write does not leave the handle
  // open.
  const int closeError = platform::CloseFile(handle);
  // A full disk can show as a successful write of fewer bytes, so the count is checked too and a
  // short write becomes an error.
  if (dosError == platform::kDosOk && written != bytes.size()) {
    dosError = platform::kDosGeneralFailure;
  }
  // The write's error comes first; the close's error is returned only when the write went well.
  return dosError != platform::kDosOk ? dosError : closeError;
}

// Adds the slash itself, so `directory` must not be empty: "board" and "DB/" give "board/DB/", but
// an empty one would give "/DB/", at the root.
std::string HostPath(const std::string& directory, const std::string& rest) {
  return directory + "/" + rest;
}

bool WriteText(const std::string& path, const std::string& text, std::string& failure) {
  const int dosError = WriteWholeFile(
      path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  if (dosError == platform::kDosOk) return true;
  failure = path + ": DOS error " + std::to_string(dosError);
  return false;
}

bool WriteAreaFiles(const std::string& directory, std::string& failure) {
  // All three directories are made before the first file, which needs its directory to exist.
  for (const char* area : {"GENERAL", "UTILS", "UPLOADS"}) {
    std::string reason;
    if (!platform::MakeDirectories(HostPath(directory, "FILES/") + area, reason)) {
      failure = std::string("FILES/") + area + ": " + reason;
      return false;
    }
  }
  for (const SampleFile& file : kFiles) {
    std::string content(file.size, ' ');
    // The content is the alphabet repeated up to the exact size: README.TXT, 1480 bytes, is 56
    // alphabets and then A to X. CHESS.ZIP and PKZIP.EXE hold the same letters, so they are no
    // real archive or program.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('A' + i % 26);
    const std::string path =
        HostPath(directory, "FILES/") + file.directory + "/" + file.name;
    if (!WriteText(path, content, failure)) return false;
  }
  return true;
}

void AddUsers() {
  for (const SampleUser& sample : kUsers) {
    bbsdb::UserRecord user = bbsdb::EmptyUserRecord();
    bbsdb::PutText(user.image, bbsdb::kUserName, bbsdb::kUserNameLength, sample.name);
    bbsdb::PutText(user.image, bbsdb::kUserSecurityName, 30, sample.level);
    // The number is the element's index plus 1, from Sysop as 1 to New Caller as 4. The loop must
    // keep `sample` a reference into kUsers, since the subtraction means nothing for the address
    // of a copy.
    bbsdb::PutU16(user.image, bbsdb::kUserIndexedNumber,
                  static_cast<uint16_t>(&sample - kUsers + 1));
    bbsdb::PutU16(user.image, bbsdb::kUserUploadCount, sample.uploads);
    bbsdb::PutU16(user.image, bbsdb::kUserDownloadCount, sample.downloads);
    bbsdb::PutI32(user.image, bbsdb::kUserDownloadCountAlt, sample.downloads);
    bbsdb::PutI32(user.image, bbsdb::kUserUploadKb, sample.uploadKb);
    bbsdb::PutI32(user.image, bbsdb::kUserDownloadKb, sample.downloadKb);
    bbsdb::PutI32(user.image, bbsdb::kUserDownloadKbAlt, sample.downloadKb);
    bbsdb::AddUserRecord(user);
  }
}

void AddFiles(const std::string& directory) {
  for (const SampleFile& sample : kFiles) {
    const std::string path =
        HostPath(directory, "FILES/") + sample.directory + "/" + sample.name;
    // Read back from the file WriteAreaFiles made, so the size, date and time in the record match
    // the disk.
    const bbsdb::FileFacts facts = bbsdb::ReadFileFacts(path);
    bbsdb::FileRecord record = bbsdb::EmptyFileRecord();
    bbsdb::PutI32(record.image, bbsdb::kFileSize, facts.size);
    bbsdb::PutText(record.image, bbsdb::kFileName, bbsdb::kFileNameLength, sample.name);
    bbsdb::PutU16(record.image, bbsdb::kFileDate, facts.date);
    bbsdb::PutI32(record.image, bbsdb::kFileTime, facts.time);
    // The file's own date and time stand in for the moment of upload as well.
    bbsdb::PutU16(record.image, bbsdb::kFileTransferDate, facts.date);
    bbsdb::PutI32(record.image, bbsdb::kFileTransferTime, facts.time);
    bbsdb::PutText(record.image, bbsdb::kFileUploader, bbsdb::kFileUploaderLength,
                   sample.uploader);
    bbsdb::PutText(record.image, bbsdb::kFileDescription, bbsdb::kFileDescriptionLength,
                   sample.description);
    bbsdb::PutU16(record.image, bbsdb::kFileTimesDownloaded, sample.downloads);
    bbsdb::PutU16(record.image, bbsdb::kFileArea, sample.area);
    bbsdb::PutText(record.image, bbsdb::kFileKeywords, bbsdb::kKeywordLength, sample.keyword);
    bbsdb::AddFileRecord(record);
  }
}

// The connection ends a failed database step through FatalError, with status 0 as the programs
// end; for txboard that is a failed init, so this end hook names the fatal line and ends with 1.
void ReportFailedBuild() {
  // Row 20 is where the programs show a fatal message. Its trailing blanks are cut so the line on
  // standard error ends with the text.
  std::string line = platform::RowText(20);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::cerr << "txboard: " << line << "\n";
  platform::EndProcess(1);
}

// ALLUSERS and ALLFILES under DB, made through the connection the programs use.
bool BuildDatabases(const std::string& directory, std::string& failure) {
  std::string reason;
  if (!platform::MakeDirectories(HostPath(directory, "DB"), reason)) {
    failure = "DB: " + reason;
    return false;
  }
  frame::Makewild = frame::MakewildRecord{};
  frame::Makewild.userDbPath = HostPath(directory, "DB/");
  frame::Makewild.fileDbPath = HostPath(directory, "DB/");
  frame::Makewild.networkType = kNetworkType;
  frame::Makewild.userTailCount = kUserTailCount;
  frame::NodeNumber = 1;
  // Installed before the engine starts so that a failure in starting it is reported too. From here
  // on errors no longer come back through `failure`.
  platform::InstallEndHook(ReportFailedBuild);
  engine::EngineStartup();
  bbsdb::StartEngine();
  engine::AllocVarRecBuffer(512);
  bbsdb::OpenUserDatabase();
  bbsdb::OpenFileDatabase();
  AddUsers();
  AddFiles(directory);
  // Taken down in reverse: the databases are closed while the engine still runs, then the buffers
  // go, then the engine itself.
  bbsdb::CloseDatabases();
  engine::ReleasePageBuffer();
  engine::FreeVarRecBuffer();
  bbsdb::LeaveEngine();
  engine::EngineShutdown();
  // Removed once the work is done, or a later normal end of the process would be reported as a
  // failed build with status 1.
  platform::RemoveEndHook(ReportFailedBuild);
  return true;
}

// The transfer program's options; TXSETUL and TXSETDL rewrite its "-U" line.
constexpr const char* kTransferConfig =
    "; BiXfer options of this board\r\n"
    "-B38400\r\n"
    "-UC:\\FILES\\UPLOADS\\\r\n"
    "-LC:\\STATUS.LOG\r\n";

bool WriteActivityLogs(const std::string& directory, std::string& failure) {
  for (int node = 0; node < kNodes; ++node) {
    const std::string name = bbsdb::ActivityLogName("", static_cast<uint8_t>(node));
    const std::string text = "Activity log of node " + std::to_string(node) + "\r\n";
    if (!WriteText(HostPath(directory, name), text, failure)) return false;
  }
  return true;
}

constexpr std::size_t kNamesShown = 5;

// A board is laid out only in a new or empty directory: never over a board's own files, and
// never beside them under names that differ from theirs only in case, which the programs'
// case-insensitive lookup could then find in their place.
bool NewOrEmpty(const std::string& directory, std::string& failure) {
  std::vector<std::string> names;
  if (!platform::DirectoryNames(directory, names, failure)) return false;
  if (names.empty()) return true;
  failure = "not empty: it holds";
  // With seven entries the message lists five, separated by commas, and then says "and 2 more".
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    failure += (i == 0 ? " " : ", ") + names[i];
  }
  if (names.size() > kNamesShown) {
    failure += " and " + std::to_string(names.size() - kNamesShown) + " more";
  }
  failure += "; init lays out a board only in a new or empty directory, and changed nothing";
  return false;
}

}  // namespace

// The check comes before anything is made. A failure further on leaves the files written so far,
// so another init in the same directory is refused until it is emptied.
bool InitSampleBoard(const std::string& directory, std::string& failure) {
  if (!NewOrEmpty(directory, failure) || !platform::MakeDirectories(directory, failure)) {
    return false;
  }
  return WriteSampleConfiguration(directory, failure) &&
         WriteAreaFiles(directory, failure) &&
         WriteText(HostPath(directory, "BIXFER.CFG"), kTransferConfig, failure) &&
         WriteActivityLogs(directory, failure) && BuildDatabases(directory, failure);
}

// Makes neither the directory nor the check for an empty one; InitSampleBoard does both before
// calling it. All four images are encoded before the first write, and a failed write leaves the
// earlier files in place.
bool WriteSampleConfiguration(const std::string& directory, std::string& failure) {
  const std::pair<const char*, Bytes> files[] = {
      {"MAKEWILD.DAT", Makewild()},
      {"NODEINFO.DAT", NodeInfo()},
      {"FILEAREA.DAT", FileAreas()},
      {"SECLEVEL.DAT", SecLevels()},
  };
  for (const auto& [name, bytes] : files) {
    const int dosError = WriteWholeFile(directory + "/" + name, bytes);
    if (dosError != platform::kDosOk) {
      failure = std::string(name) + ": DOS error " + std::to_string(dosError);
      return false;
    }
  }
  return true;
}

}  // namespace tx::txboard
