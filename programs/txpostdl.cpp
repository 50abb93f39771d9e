// TXPOSTDL, the download post-processor: run by the board after a transfer with the full path of
// the transfer program's status log. Its sequence: the post-processors' start-up, the download
// flow and the orderly end (programs/steps.h).
#include "bbsdb/status_log.h"
#include "post/download_flow.h"
#include "programs/steps.h"

namespace {

using namespace tx::programs;

constexpr Step kDownloadFlow[] = {{"RunDownloadFlow", tx::post::RunDownloadFlow}};
// The status log is closed once, right after the flow's closing texts, and erased after the
// configuration files are closed.
constexpr Step kCloseStatusLog[] = {{"CloseStatusLog", tx::bbsdb::CloseStatusLog}};
constexpr Step kEraseStatusLog[] = {{"EraseStatusLog", tx::bbsdb::EraseStatusLog}};

}  // namespace

int main(int argc, char** argv) {
  RunProgram(tx::frame::Program::PostDl, argc, argv,
             {kPostProcessorStart, kReadNode, kTakeStatusLog, kStartEngineAndLine,
              kOpenBothDatabases, kDownloadFlow,
              kCloseStatusLog, kCloseFiles, kEraseStatusLog, kLeaveEngineAndLine});
}
