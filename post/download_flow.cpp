#include "post/download_flow.h"

#include <string>

#include "bbsdb/activity_log.h"
#include "bbsdb/file_db.h"
#include "bbsdb/user_db.h"
#include "frame/board_files.h"
#include "frame/node_environment.h"
#include "frame/program.h"
#include "post/closing_texts.h"
#include "post/status_log_loop.h"

namespace tx::post {

RunTotals DownloadTotals;

namespace {

// The directory of `area`; the first area's when FILEAREA.DAT has no record for it, as the open
// leaves that record in place when the area's own cannot be read.
std::string AreaDirectory(uint16_t area) {
  frame::OpenFileAreas();
  frame::ReadFileArea(area);
  std::string directory = frame::FileArea.areaPath;
  frame::CloseFileAreas();
  return directory;
}

}  // namespace

void CountDownloadedFile(const bbsdb::StatusLogEntry& entry) {
  if (entry.fileName.empty()) return;
  const uint16_t area = bbsdb::FileAreaOf(entry.fileName);
  const bbsdb::FileFacts facts = bbsdb::ReadFileFacts(AreaDirectory(area) + entry.fileName);
  if (!facts.found) return;
  bbsdb::CountDownload(entry.fileName);
  AddFile(DownloadTotals, facts.size);
  const std::string line = bbsdb::DownloadActivityLine(entry.fileName, area, entry.cpsText);
  bbsdb::AppendActivityLines(frame::NodeNumber, {&line, 1});
}

void RunDownloadFlow() {
  DownloadTotals = RunTotals{};
  ForEachStatusEntry(frame::StatusLogPath, bbsdb::kDownloadDirection,
                     bbsdb::StatusNameForm::Whole, CountDownloadedFile);
  AddRunToCaller(DownloadTotals, frame::CallerName(frame::NodeInfo), 0, 0,
                 bbsdb::TransferKind::Download);
  SendClosingTexts(kDownloadConversionText, kDownloadRecordText);
}

}  // namespace tx::post
