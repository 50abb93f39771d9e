#include "post/upload_scan.h"

#include <string>
#include <vector>

#include "callerlink/callerlink.h"
#include "frame/node_environment.h"
#include "frame/screen_attributes.h"
#include "platform/child_command.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/memory_budget.h"
#include "platform/screen.h"

namespace tx::post {
namespace {

constexpr std::string_view kScanBatch = "SCANFILE.BAT";
constexpr std::string_view kFailureMarker = "SCANFILE.BAD";
constexpr std::string_view kSwapTarget = "RAM";
constexpr const char* kBatchShell = "/bin/sh";
constexpr int kSwapRow = 1, kMemoryRow = 3, kSwapColumn = 20;

// The directories searched for the scan batch, in order: the working directory (""), the running
// program's own, each directory of PATH (an empty entry is the working directory again).
std::vector<std::string> BatchDirectories() {
  std::vector<std::string> directories = {""};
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

// The host path of the first scan batch the search finds outside the directory of `filePath`: a
// SCANFILE.BAT in the upload directory could be a file a caller sent, and is never run.
bool FindScanBatch(std::string_view filePath, std::string& batch) {
  std::string hostFile;
  const std::string uploadDirectory =
      platform::ResolvePath(filePath, hostFile) ? DirectoryOf(hostFile) : std::string();
  for (const std::string& directory : BatchDirectories()) {
    const std::string name = directory.empty() ? std::string(kScanBatch)
                                               : directory + "/" + std::string(kScanBatch);
    if (platform::FindRegularFile(name, batch) &&
        (uploadDirectory.empty() || !platform::SameEntry(DirectoryOf(batch), uploadDirectory))) {
      return true;
    }
  }
  return false;
}

// The child's host program and its arguments; false (with `program` as written) when it cannot
// be named on the host.
bool BuildChildCommand(std::string_view filePath, const std::string& batch, std::string& program,
                       std::vector<std::string>& arguments) {
  std::string comspec, hostProgram;
  // As on DOS, a variable set to nothing is not set.
  if (platform::Setting("COMSPEC", comspec) && !comspec.empty()) {
    program = comspec;
    arguments = {"/C", "SCANFILE", std::string(filePath)};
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

void RunChild(std::string_view filePath, const std::string& batch) {
  ShowSwap("to");
  platform::WriteAt("Memory Available :" + std::to_string(platform::FreeMemory()), kMemoryRow,
                    kSwapColumn, frame::kWhite);
  std::string program;
  std::vector<std::string> arguments;
  const bool started = BuildChildCommand(filePath, batch, program, arguments) &&
                       platform::RunChildCommand(program, arguments) == platform::ChildEnd::Ended;
  if (!started) {
    platform::WriteAt("ERROR - Could not start " + program,
                      frame::kErrorRow, 1, frame::kWhite);
  }
  ShowSwap("from");
}

}  // namespace

void ScanUploadedFile(std::string_view filePath) {
  std::string batch;
  if (!FindScanBatch(filePath, batch)) return;
  callerlink::DrainTransmitRing();
  callerlink::SerialClose();
  RunChild(filePath, batch);
  frame::ReadComPort();
  callerlink::OpenCallerPort(frame::ComPort);
}

bool ScanFailed() {
  std::string marker;
  return platform::FindRegularFile(kFailureMarker, marker);
}

void ClearScanFailure() {
  if (platform::EraseFile(kFailureMarker) == platform::kDosOk) return;
  platform::ClearScreen();
  platform::WriteAt("ERROR - Could not erase SCANFILE.BAD", frame::kErrorRow, 1, frame::kWhite);
}

}  // namespace tx::post
