// TXSETDL, the download set-up: run by the board before a transfer with the path of the transfer
// program's configuration file. Its sequence: the set-up programs' start-up, the download set-up
// and the orderly end (programs/steps.h).
#include "programs/steps.h"
#include "setup/setup.h"

namespace {

using namespace tx::programs;

constexpr Step kLoadCallerRecord[] = {{"LoadCallerRecord", tx::setup::LoadCallerRecord}};
constexpr Step kDownloadSetup[] = {{"RunDownloadSetup", tx::setup::RunDownloadSetup}};
// The caller's last line goes after the files are closed.
constexpr Step kClosingLine[] = {{"SendClosingLine", tx::setup::SendClosingLine}};

}  // namespace

int main(int argc, char** argv) {
  RunProgram(tx::frame::Program::SetDl, argc, argv,
             {kSetUpStart, kReadNode, kOpenFileAreas, kStartEngineAndLine,
              kOpenUserDatabase, kLoadCallerRecord, kDownloadSetup,
              kCloseFiles, kClosingLine, kLeaveEngineAndLine});
}
