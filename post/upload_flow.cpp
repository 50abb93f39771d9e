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
#include "post/archive_description.h"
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
  bool named = false;  // the name is one entry of a usable upload directory, to scan and add
  std::string path;    // areaPath + fileName, the board's form
  bbsdb::FileFacts facts;
};

// A name the host can only take as one entry of the upload directory; an empty name (the log's
// ".", ".." or a path ending in a separator) names no file.
bool IsOneComponent(const std::string& name) {
  std::string component;
  return platform::OutsideFileName(name, component) && component == name;
}

void ShowError(std::string_view text) {
  platform::WriteAt("Error ", kResultRow, 1, frame::kLightRed);
  platform::WriteAt(text, kResultRow, 8, frame::kWhite);
}

// Steps 2 and 3: the upload directory and the file in it. Only a plain file is found there: a
// directory, a FIFO or a device of that name is not. Nothing is looked for in an area that is
// not usable, but FILEAREA.DAT is read for every area, before anything else is done for the file.
UploadedFile LocateUpload(const std::string& fileName) {
  UploadedFile file;
  // A usable area is valid and has its FILEAREA.DAT record.
  if (!LoadUploadAreaRecord() || !UploadAreaValid) {
    ShowError("LumoraDn file area assignment not valid");
    platform::WriteAt(fileName + " Will not be added to database", kResultRow + 1, 1,
                      frame::kWhite);
    return file;
  }
  file.named = IsOneComponent(fileName);
  file.path = frame::FileArea.areaPath + fileName;
  if (file.named) file.facts = bbsdb::ReadFileFacts(file.path);
  if (!file.facts.found) ShowError("File: " + fileName + " does not exist in the directory!");
  return file;
}

// Steps 5 to 7: the scan, the record, the marker, the time credit, the totals.
void ScanAndAdd(const std::string& fileName, const UploadedFile& file,
                const std::string& description, UploadRun& run) {
  if (file.named) ScanUploadedFile(file.path);
  const bool failed = ScanFailed();
  const bool added = file.named && bbsdb::AddUploadedFile(fileName, file.facts, description,
                                                          run.callerName, UploadArea, failed,
                                                          false, "");
  if (failed) ClearScanFailure();
  const int32_t counted = added ? std::max(0, file.facts.size) : 0;
  frame::CreditUploadTime(counted);
  if (added) AddFile(run.totals, counted);
  // Only a file that counted can be taken out of the caller's totals again.
  run.lastFailedFlag = failed && added ? 1 : 0;
  run.lastFailedBytes = run.lastFailedFlag ? static_cast<int16_t>(counted & 0xFFFF) : 0;
}

// Step 8: the two activity lines, naming the area as FILEAREA.DAT has it now.
void LogUpload(const std::string& fileName, const std::string& description) {
  LoadUploadAreaRecord();
  const std::vector<std::string> lines =
      bbsdb::UploadActivityLines(fileName, frame::FileArea.areaName, description);
  bbsdb::AppendActivityLines(frame::NodeNumber, lines);
}

void ProcessUpload(const bbsdb::StatusLogEntry& entry, UploadRun& run) {
  WaitForEnter();
  std::string typed = AskDescription();
  const UploadedFile file = LocateUpload(entry.fileName);
  // No description from the caller: the archive's own, when the sysop wants it.
  if (GaveNoDescription(typed) && file.facts.found && FileIdDizWanted()) {
    typed = ArchiveDescription(file.path);
  }
  const std::string description = ChooseDescription(typed);
  ScanAndAdd(entry.fileName, file, description, run);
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
