#include "post/upload_flow.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bbsdb/activity_log.h"
#include "bbsdb/file_db.h"
#include "bbsdb/status_log.h"
#include "frame/board_files.h"
#include "frame/node_environment.h"
#include "frame/program.h"
#include "frame/screen_attributes.h"
#include "platform/dos_path.h"
#include "platform/screen.h"
#include "post/closing_texts.h"
#include "post/description_prompt.h"
#include "post/run_totals.h"
#include "post/status_log_loop.h"
#include "post/upload_area.h"
#include "post/upload_scan.h"

namespace tx::post {
namespace {

constexpr int kResultRow = 12;

struct UploadRun {
  std::string callerName;
  RunTotals totals;
  int16_t lastFailedBytes = 0;
  int16_t lastFailedFlag = 0;
};

// The uploaded file as found in the upload directory.
struct UploadedFile {
  std::string path;  // areaPath + fileName, the board's form
  bbsdb::FileFacts facts;
};

// A name the host can only take as one entry of the upload directory.
bool IsOneComponent(const std::string& name) {
  std::string component;
  return platform::OutsideFileName(name, component) && component == name;
}

void ShowError(std::string_view text) {
  platform::WriteAt("Error ", kResultRow, 1, frame::kLightRed);
  platform::WriteAt(text, kResultRow, 8, frame::kWhite);
}

void ShowAreaNotValid(const std::string& fileName) {
  ShowError("LumoraDn file area assignment not valid");
  platform::WriteAt(fileName + " Will not be added to database", kResultRow + 1, 1,
                    frame::kWhite);
}

// Only a plain file is an upload: a directory, a FIFO or a device of that name is not found.
UploadedFile FindUploadedFile(const std::string& fileName) {
  UploadedFile file;
  file.path = frame::FileArea.areaPath + fileName;
  if (IsOneComponent(fileName)) file.facts = bbsdb::ReadFileFacts(file.path);
  if (!file.facts.found) ShowError("File: " + fileName + " does not exist in the directory!");
  return file;
}

void LogUpload(const std::string& fileName, const std::string& description) {
  LoadUploadAreaRecord();
  const std::vector<std::string> lines =
      bbsdb::UploadActivityLines(fileName, frame::FileArea.areaName, description);
  bbsdb::AppendActivityLines(frame::NodeNumber, lines);
}

// Steps 2 to 6 and the totals for one file.
void CheckScanAndAdd(const std::string& fileName, const std::string& description,
                     UploadRun& run) {
  const bool areaUsable = UploadAreaValid && LoadUploadAreaRecord();
  UploadedFile file;
  if (areaUsable) {
    file = FindUploadedFile(fileName);
    if (IsOneComponent(fileName)) ScanUploadedFile(file.path);
  } else {
    ShowAreaNotValid(fileName);
  }
  const bool failed = ScanFailed();
  const bool added = areaUsable && IsOneComponent(fileName) &&
                     bbsdb::AddUploadedFile(fileName, file.facts, description, run.callerName,
                                            UploadArea, failed, false, "");
  if (failed) ClearScanFailure();
  const int32_t counted = added ? std::max(0, file.facts.size) : 0;
  frame::CreditUploadTime(counted);
  if (added) AddFile(run.totals, counted);
  // Only a file that counted can be taken out of the caller's totals again.
  run.lastFailedFlag = failed && added ? 1 : 0;
  run.lastFailedBytes = run.lastFailedFlag ? static_cast<int16_t>(counted & 0xFFFF) : 0;
}

void ProcessUpload(const bbsdb::StatusLogEntry& entry, UploadRun& run) {
  WaitForEnter();
  const std::string description = ChooseDescription(AskDescription());
  CheckScanAndAdd(entry.fileName, description, run);
  LogUpload(entry.fileName, description);
}

}  // namespace

void RunUploadFlow() {
  UploadRun run;
  run.callerName = frame::CallerName(frame::NodeInfo);
  ForEachStatusEntry(frame::StatusLogPath, bbsdb::kUploadDirection, bbsdb::StatusNameForm::CutTo12,
                     [&](const bbsdb::StatusLogEntry& entry) { ProcessUpload(entry, run); });
  AddRunToCaller(run.totals, run.callerName, run.lastFailedBytes, run.lastFailedFlag,
                 bbsdb::TransferKind::Upload);
  SendClosingTexts(kUploadConversionText, kUploadRecordText);
}

}  // namespace tx::post
