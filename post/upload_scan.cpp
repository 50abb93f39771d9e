#include "post/upload_scan.h"

#include <algorithm>
#include <string>
#include <vector>

#include "callerlink/callerlink.h"
#include "frame/board_files.h"
#include "frame/fatal_error.h"
#include "frame/node_environment.h"
#include "frame/screen_attributes.h"
#include "platform/child_command.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::post {
namespace {

constexpr std::string_view kScanBatch = "SCANFILE.BAT";
constexpr std::string_view kFailureMarker = "SCANFILE.BAD";
constexpr std::string_view kSwapTarget = "RAM";
constexpr const char* kBatchShell = "/bin/sh";
constexpr int kSwapRow = 1, kMemoryRow = 3, kSwapColumn = 20;

bool ScanCutShort = false;

// The directories searched for the scan batch, in order: the running program's own, then each
// directory of PATH (an empty entry is the working directory, passed over like any other).
std::vector<std::string> BatchDirectories() {
  std::vector<std::string> directories;
  std::string own, path;
  if (platform::ProgramDirectory(own)) directories.push_back(own);
  if (!platform::Setting("PATH", path)) return directories;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    directories.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return directories;
}

std::string DirectoryOf(const std::string& hostPath) {
  return hostPath.substr(0, hostPath.find_last_of('/') + 1);
}

// The directories a caller's transfer can write to: the working directory, every directory of
// the file areas, and the uploaded file's own.
std::vector<std::string> CallerWritableDirectories(std::string_view filePath) {
  std::vector<std::string> directories = frame::FileAreaDirectories();
  directories.emplace_back(".");
  std::string hostFile;
  if (platform::ResolvePath(filePath, hostFile)) directories.push_back(DirectoryOf(hostFile));
  return directories;
}

bool CallerCanWrite(const std::string& batch, const std::vector<std::string>& writable) {
  const std::string directory = DirectoryOf(batch);
  return std::any_of(writable.begin(), writable.end(), [&](const std::string& other) {
    return platform::SameEntry(directory, other);
  });
}

// A sysop who kept the batch in the board's directory learns once why it no longer runs.
void TellOfBatchInWorkingDirectory() {
  static bool told = false;
  std::string batch, own;
  if (told || !platform::FindRegularFile(kScanBatch, batch)) return;
  told = true;
  const std::string beside =
      platform::ProgramDirectory(own) ? "beside the program (" + own + ")" : "beside the program";
  platform::TellSysop(batch + ": not run, a caller's transfer can write to the working "
                      "directory; put the scan batch " + beside +
                      " or in a directory of PATH that takes no uploads");
}

}  // namespace

bool FindScanBatch(std::string_view filePath, std::string& batch) {
  TellOfBatchInWorkingDirectory();
  // Read only once a batch is found: a board without one reads no FILEAREA.DAT per upload.
  std::vector<std::string> writable;
  bool writableRead = false;
  for (const std::string& directory : BatchDirectories()) {
    const std::string name = directory.empty() ? std::string(kScanBatch)
                                               : directory + "/" + std::string(kScanBatch);
    if (!platform::FindRegularFile(name, batch)) continue;
    if (!writableRead) {
      writable = CallerWritableDirectories(filePath);
      writableRead = true;
    }
    if (!CallerCanWrite(batch, writable)) return true;
  }
  return false;
}

namespace {

// The child's host program and its arguments; false (with `program` as written) when it cannot
// be named on the host.
bool BuildChildCommand(std::string_view filePath, const std::string& batch, std::string& program,
                       std::vector<std::string>& arguments) {
  std::string comspec, hostProgram;
  // As on DOS, a variable set to nothing is not set.
  if (platform::Setting("COMSPEC", comspec) && !comspec.empty()) {
    program = comspec;
    arguments = {"/C", "SCANFILE", std::string(filePath)};
    // The child would get the path cut at a 0 (an area path whose length byte reaches past its
    // text), naming another file than the one that was not found.
    if (frame::HoldsZero(filePath)) return false;
    if (!platform::ResolvePath(comspec, hostProgram)) return false;
    program = hostProgram;
    return true;
  }
  program = kBatchShell;
  std::string hostFile;
  // A file on an unmapped drive has no host path to hand over.
  if (!platform::ResolvePath(filePath, hostFile)) return false;
  arguments = {batch, hostFile};
  return true;
}

void ShowSwap(std::string_view direction) {
  platform::WriteAt("Swapping " + std::string(direction) + " " + std::string(kSwapTarget) +
                        " Please stand by...",
                    kSwapRow, kSwapColumn, frame::kWhite);
}

void ShowChildTrouble(const std::string& text) {
  platform::WriteAt(text, frame::kErrorRow, 1, frame::kWhite);
}

}  // namespace

void RunScanBatch(std::string_view filePath, const std::string& batch) {
  ScanCutShort = false;
  ShowSwap("to");
  platform::WriteAt("Memory Available :" + std::to_string(platform::FreeMemory()), kMemoryRow,
                    kSwapColumn, frame::kWhite);
  std::string program;
  std::vector<std::string> arguments;
  platform::ChildOutcome outcome;
  if (BuildChildCommand(filePath, batch, program, arguments)) {
    outcome = platform::RunChildCommand(program, arguments);
  }
  if (outcome.end == platform::ChildEnd::CouldNotStart) {
    ShowChildTrouble("ERROR - Could not start " + program);
  } else if (outcome.end == platform::ChildEnd::KilledBySignal) {
    ShowChildTrouble("ERROR - SCANFILE ended by signal " + std::to_string(outcome.signal) +
                     ": file marked failed");
    ScanCutShort = true;
  }
  ShowSwap("from");
}

void ScanUploadedFile(std::string_view filePath) {
  ScanCutShort = false;
  std::string batch;
  if (!FindScanBatch(filePath, batch)) return;
  callerlink::DrainTransmitRing();
  callerlink::SerialClose();
  RunScanBatch(filePath, batch);
  frame::ReadComPort();
  callerlink::OpenCallerPort(frame::ComPort);
}

bool ScanFailed() {
  std::string marker;
  return ScanCutShort || platform::FindRegularFile(kFailureMarker, marker);
}

void ClearScanFailure() {
  ScanCutShort = false;
  std::string marker;
  if (!platform::FindRegularFile(kFailureMarker, marker) ||
      platform::EraseFile(kFailureMarker) == platform::kDosOk) {
    return;
  }
  platform::ClearScreen();
  platform::WriteAt("ERROR - Could not erase SCANFILE.BAD", frame::kErrorRow, 1, frame::kWhite);
}

}  // namespace tx::post
