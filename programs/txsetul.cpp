// TXSETUL, the upload set-up: run by the board before a transfer with the path of the transfer
// program's configuration file. Its sequence: the set-up programs' start-up, the upload set-up
// and the orderly end (programs/steps.h).
#include "programs/steps.h"
#include "setup/setup.h"

namespace {

using namespace tx::programs;

constexpr Step kLoadCallerRecord[] = {{"LoadCallerRecord", tx::setup::LoadCallerRecord}};
constexpr Step kUploadSetup[] = {{"RunUploadSetup", tx::setup::RunUploadSetup}};

}  // namespace

int main(int argc, char** argv) {
  RunProgram(tx::frame::Program::SetUl, argc, argv,
             {kSetUpStart, kReadNode, kOpenFileAreas, kStartEngineAndLine,
              kOpenUserDatabase, kLoadCallerRecord, kUploadSetup,
              kCloseFiles, kLeaveEngineAndLine});
}
