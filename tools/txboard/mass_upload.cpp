#include "tools/txboard/mass_upload.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <vector>

#include "bbsdb/connection.h"
#include "bbsdb/file_db.h"
#include "bbsdb/file_name_case.h"
#include "bbsdb/plain_file.h"
#include "bbsdb/record_fields.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "frame/board_files.h"
#include "frame/fatal_error.h"
#include "frame/node_environment.h"
#include "frame/program.h"
#include "frame/screen_attributes.h"
#include "platform/child_command.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/interruption.h"
#include "platform/process_end.h"
#include "platform/screen.h"
#include "post/archive_description.h"
#include "post/description_prompt.h"
#include "post/upload_scan.h"
#include "tools/txboard/board_name.h"
#include "tools/txboard/upload_report.h"

namespace tx::txboard {
namespace {

namespace fs = std::filesystem;

constexpr int kErrorRow = 20;
constexpr std::string_view kScratchName = "TXUPLOAD.$$$";
constexpr std::size_t kCopyPiece = 64 * 1024;
constexpr uint16_t kVarRecBufferSize = 512;

struct UploadRun {
  const UploadOptions& options;
  std::string areaPath;    // the board's form, ending in its separator
  std::string areaName;
  std::string areaHost;    // the area's directory on the host
  std::string sourceHost;  // the directory whose entries are added
  bool copying = false;    // the source is another directory than the area's
  UploadReport report;
};

// What the stop hook needs: a board step that ends the process through FatalError (status 0,
// as the programs end) or an unguarded I/O failure is a refusal before the first entry, a stop
// after it.
int stopStatus = kUploadRefused;
UploadReport* runningReport = nullptr;

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The summary closes the log and goes to standard output, as text or as one JSON document.
void WriteSummary(UploadReport& report, std::string_view stopped = {}) {
  for (const std::string& line : SummaryLines(report)) {
    ReportLine(report, line);
    if (!report.dryRun && !report.json) std::cout << line << "\n";
  }
  if (report.json) WriteJsonSummary(report, stopped, std::cout);
}

// The end hook of a stop: the board's message (row 20, as the programs show it) on standard
// error and in the log, the summary so far, then the tool's own status.
void ReportStop() {
  const std::string message = Trimmed(platform::RowText(kErrorRow));
  if (runningReport == nullptr) {
    std::cerr << "txboard: " << (message.empty() ? "the board cannot be used" : message) << "\n";
  } else {
    std::cerr << "txboard: upload stopped" << (message.empty() ? "" : ": " + message) << "\n";
    ShowProgress(*runningReport, "");
    ReportLine(*runningReport, "stopped" + (message.empty() ? "" : ": " + message));
    WriteSummary(*runningReport, message.empty() ? "stopped" : message);
    CloseUploadLog(*runningReport);
  }
  platform::EndProcess(stopStatus);
}

bool Refuse(const std::string& why) {
  std::cerr << "txboard: " << why << "\n";
  return false;
}

std::string HostDirectory(std::string_view path) {
  std::string host;
  if (!platform::ResolvePath(path, host)) return {};
  std::error_code error;
  if (!fs::is_directory(host, error)) return {};
  return fs::absolute(host, error).lexically_normal().string();
}

// MAKEWILD.DAT, the area's record in FILEAREA.DAT and the two directories.
bool LoadBoard(UploadRun& run) {
  const UploadOptions& options = run.options;
  frame::HomePath = options.board;
  if (frame::HomePath.empty() || (frame::HomePath.back() != '/' && frame::HomePath.back() != '\\')) {
    frame::HomePath += '/';
  }
  frame::ReadMakewild();
  const std::string area = "area " + std::to_string(options.area);
  if (options.area < 1 || options.area > frame::Makewild.areaCount) {
    return Refuse(area + ": the board has areas 1 to " +
                  std::to_string(frame::Makewild.areaCount));
  }
  frame::OpenFileAreas();
  const int ioError = frame::ReadFileArea(options.area);
  frame::CloseFileAreas();
  if (ioError != 0) return Refuse(area + ": FILEAREA.DAT has no record for it");
  run.areaPath = frame::FileArea.areaPath;
  run.areaName = frame::FileArea.areaName;
  if (run.areaPath.empty() || (run.areaPath.back() != '\\' && run.areaPath.back() != '/')) {
    return Refuse(area + ": its directory \"" + run.areaPath + "\" does not end in a backslash");
  }
  run.areaHost = HostDirectory(run.areaPath);
  if (run.areaHost.empty()) return Refuse(area + ": its directory " + run.areaPath + " is not found");
  run.sourceHost = options.directory.empty() ? run.areaHost : HostDirectory(options.directory);
  if (run.sourceHost.empty()) return Refuse(options.directory + ": no such directory");
  run.copying = !platform::SameEntry(run.sourceHost, run.areaHost);
  return true;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return bbsdb::UpperCaseFileName(a) == bbsdb::UpperCaseFileName(b);
}

// The directory's entry names in byte order; in the area's directory without the scratch copy.
bool ListEntries(const UploadRun& run, std::vector<std::string>& names) {
  std::error_code error;
  for (fs::directory_iterator it(run.sourceHost, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!run.copying && SameLetters(name, kScratchName)) continue;
    names.push_back(name);
  }
  if (error) return Refuse(run.sourceHost + ": " + error.message());
  std::sort(names.begin(), names.end());
  return true;
}

void StartDatabase(const UploadRun& run) {
  frame::NodeNumber = run.options.node;
  engine::EngineStartup();
  bbsdb::StartEngine();
  if (!engine::AllocVarRecBuffer(kVarRecBufferSize)) {
    frame::FatalError("Not Enough Memory For Var Rec Buffer");
  }
  bbsdb::OpenFileDatabase();
}

void StopDatabase() {
  bbsdb::CloseDatabases();
  bbsdb::ReleaseBuffersAndLeaveEngine();
  engine::EngineShutdown();
}

std::string AreaNameOf(const UploadRun& run, uint16_t area) {
  if (area == run.options.area) return run.areaName;
  frame::OpenFileAreas();
  const bool found = frame::ReadFileArea(area) == 0;
  frame::CloseFileAreas();
  return found ? frame::FileArea.areaName : std::string();
}

// --- Files copied into the area ---

struct OpenPair {
  platform::FileHandle first = platform::kNoHandle;
  platform::FileHandle second = platform::kNoHandle;
  ~OpenPair() {
    if (first != platform::kNoHandle) platform::CloseFile(first);
    if (second != platform::kNoHandle) platform::CloseFile(second);
  }
};

bool ReadPiece(platform::FileHandle handle, std::vector<uint8_t>& piece) {
  piece.resize(kCopyPiece);
  uint32_t got = 0;
  if (platform::ReadFile(handle, piece, got) != platform::kDosOk) return false;
  piece.resize(got);
  return true;
}

bool SameBytes(std::string_view a, std::string_view b) {
  OpenPair files;
  if (platform::OpenFile(a, platform::OpenMode::ReadOnlyDenyNone, files.first) != 0 ||
      platform::OpenFile(b, platform::OpenMode::ReadOnlyDenyNone, files.second) != 0) {
    return false;
  }
  std::vector<uint8_t> pieceA, pieceB;
  do {
    if (!ReadPiece(files.first, pieceA) || !ReadPiece(files.second, pieceB)) return false;
    if (pieceA != pieceB) return false;
  } while (!pieceA.empty());
  return true;
}

bool CopyBytes(std::string_view from, std::string_view to) {
  OpenPair files;
  if (platform::OpenFile(from, platform::OpenMode::ReadOnlyDenyNone, files.first) != 0 ||
      platform::CreateFile(to, files.second) != 0) {
    return false;
  }
  std::vector<uint8_t> piece;
  do {
    if (!ReadPiece(files.first, piece)) return false;
    uint32_t written = 0;
    if (!piece.empty() && (platform::WriteFile(files.second, piece, written) != 0 ||
                           written != piece.size())) {
      return false;
    }
  } while (!piece.empty());
  return platform::CommitFile(files.second) == platform::kDosOk;
}

bool KeepTime(std::string_view from, std::string_view to) {
  std::string hostFrom, hostTo;
  if (!platform::ResolvePath(from, hostFrom) || !platform::ResolvePath(to, hostTo)) return false;
  std::error_code error;
  fs::last_write_time(hostTo, fs::last_write_time(hostFrom, error), error);
  return !error;
}

// The source file at `boardPath` (the area's directory and the board's name), whole: found
// there with the same bytes, or copied to the scratch name, given its time and renamed.
bool PlaceInArea(const UploadRun& run, const std::string& source, const std::string& boardPath,
                 SkipReason& reason) {
  platform::DirectoryEntry there;
  if (platform::FindDirectoryEntry(boardPath, there) == platform::kDosOk) {
    reason = SkipReason::OtherFileInArea;
    return there.regular && SameBytes(source, boardPath);
  }
  if (run.options.dryRun) return true;
  const std::string scratch = run.areaPath + std::string(kScratchName);
  reason = SkipReason::NotCopied;
  if (CopyBytes(source, scratch) && KeepTime(source, scratch) &&
      platform::RenameFile(scratch, boardPath) == platform::kDosOk) {
    return true;
  }
  platform::EraseFile(scratch);
  return false;
}

// --- One entry ---

std::string EntryLine(UploadRun& run, const std::string& entry) {
  const std::string source = run.sourceHost + "/" + entry;
  platform::DirectoryEntry found;
  if (platform::FindDirectoryEntry(source, found) != platform::kDosOk || !found.regular) {
    return SkippedLine(run.report, entry, SkipReason::NotPlainFile);
  }
  switch (BoardNameProblem(entry)) {
    case NameProblem::TooLong:
      return SkippedLine(run.report, entry, SkipReason::TooLong);
    case NameProblem::NotDosName:
      return SkippedLine(run.report, entry, SkipReason::NotDosName);
    case NameProblem::None:
      break;
  }
  const std::string name = bbsdb::UpperCaseFileName(entry);
  uint16_t holder = 0;
  // A lookup that fails stops the run: it must never add a second record for a stored name.
  if (bbsdb::FindFileArea(name, holder)) {
    return AlreadyThereLine(run.report, name, entry, holder, AreaNameOf(run, holder));
  }
  const std::string boardPath = run.areaPath + name;
  SkipReason reason{};
  if (run.copying && !PlaceInArea(run, source, boardPath, reason)) {
    return SkippedLine(run.report, entry, reason);
  }
  // In a dry run nothing was copied: the file is read where it lies.
  const std::string file = run.copying && run.options.dryRun ? source : boardPath;
  const bbsdb::FileFacts facts = bbsdb::ReadFileFacts(file);
  std::string description = post::ArchiveDescription(file);
  if (description.empty()) description = bbsdb::Cut(run.options.description, post::kDescriptionLength);
  bool failed = false;
  std::string batch;
  if (run.options.scan && !run.options.dryRun && post::FindScanBatch(boardPath, batch)) {
    post::RunScanBatch(boardPath, batch);
    failed = post::ScanFailed();
  }
  if (run.options.dryRun) return AddedLine(run.report, name, entry, facts.size, false, description);
  bbsdb::FileRecord record = bbsdb::UploadedFileRecord(
      name, facts, description, run.options.uploader, run.options.area, failed, false, "");
  const bool added = bbsdb::AddFileRecord(record);
  if (failed) post::ClearScanFailure();
  if (!added && bbsdb::FindFileArea(name, holder)) {
    return AlreadyThereLine(run.report, name, entry, holder, AreaNameOf(run, holder));
  }
  return AddedLine(run.report, name, entry, facts.size, failed, description);
}

std::string Stamp() {
  const platform::DateTime now = platform::CurrentDateTime();
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04u-%02u-%02u %02u:%02u:%02u", now.year, now.month,
                now.day, now.hour, now.minute, now.second);
  return text.data();
}

std::string HeaderLine(const UploadRun& run) {
  std::string line = "upload " + Stamp() + ": area " + std::to_string(run.options.area) + ", " +
                     run.areaName + " (" + run.areaPath + ")";
  if (run.copying) line += ", from " + run.sourceHost;
  if (run.options.dryRun) line += ", dry run";
  return line;
}

int ExitStatus(const UploadCounts& counts) {
  return counts.skipped > 0 || counts.failedScan > 0 ? kUploadPassedOver : kUploadDone;
}

// The entries in order, each line logged; false when the log cannot take one. An interrupt
// (Ctrl+C, a kill's TERM, a hang-up, a quit) stops the run between two entries, never inside a
// change.
bool AddEntries(UploadRun& run, const std::vector<std::string>& names) {
  for (const std::string& entry : names) {
    if (platform::InterruptingSignal() != 0) {
      platform::WriteAt("interrupted", kErrorRow, 1, frame::kWhite);
      platform::EndProcess(kUploadStopped);
    }
    ++run.report.counts.entries;
    ShowProgress(run.report, entry);
    if (!ReportLine(run.report, EntryLine(run, entry))) return false;
  }
  ShowProgress(run.report, "");
  return true;
}

// Everything before the first change: the board, the area, the entries, the log. False, with
// the reason on standard error, when the run cannot begin; nothing is changed then.
bool PrepareRun(UploadRun& run, std::vector<std::string>& names) {
  const UploadOptions& options = run.options;
  if (!LoadBoard(run) || !ListEntries(run, names)) return false;
  const std::string database = frame::Makewild.fileDbPath + "ALLFILES";
  if (options.dryRun && bbsdb::NothingAt(database + ".DAT")) {
    return Refuse(database + ": no file database (a run that is no dry run creates it)");
  }
  run.report.dryRun = options.dryRun;
  run.report.json = options.json;
  run.report.total = static_cast<int>(names.size());
  run.report.progress = platform::StandardErrorIsTerminal();
  if (options.dryRun) return true;
  const int dosError = OpenUploadLog(run.report, options.logPath);
  return dosError == platform::kDosOk ||
         Refuse(options.logPath + ": the log cannot be written (DOS error " +
                std::to_string(dosError) + ")");
}

}  // namespace

int RunUpload(const UploadOptions& options) {
  // Every database step is the upload post-processor's: its open mode, its messages.
  frame::CurrentProgram = frame::Program::PostUl;
  platform::InstallEndHook(ReportStop);
  UploadRun run{options, {}, {}, {}, {}, false, {}};
  std::vector<std::string> names;
  if (!PrepareRun(run, names)) {
    platform::RemoveEndHook(ReportStop);
    return kUploadRefused;
  }
  // A copy a killed run left half made is no file of the area.
  if (run.copying && !options.dryRun) platform::EraseFile(run.areaPath + std::string(kScratchName));
  platform::CatchInterruptions();
  StartDatabase(run);
  runningReport = &run.report;
  stopStatus = kUploadStopped;
  if (!ReportLine(run.report, HeaderLine(run)) || !AddEntries(run, names)) {
    platform::WriteAt("the log " + options.logPath + " cannot be written", kErrorRow, 1,
                      frame::kWhite);
    platform::EndProcess(kUploadStopped);
  }
  StopDatabase();
  frame::CloseConfigurationFiles();
  runningReport = nullptr;
  platform::RemoveEndHook(ReportStop);
  WriteSummary(run.report);
  CloseUploadLog(run.report);
  return ExitStatus(run.report.counts);
}

}  // namespace tx::txboard
