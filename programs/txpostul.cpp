// TXPOSTUL, the upload post-processor: run by the board after a transfer with the full path of
// the transfer program's status log. Its sequence: the post-processors' start-up with the upload
// area TXSETUL left, the upload flow and the orderly end (programs/steps.h). The flow takes every
// file the caller sent into the board; the scan's child command needs no runner of its own on the
// host: the flow starts it and waits for it.
#include "post/upload_area.h"
#include "post/upload_flow.h"
#include "programs/steps.h"

namespace {

using namespace tx::programs;

constexpr Step kReadUploadArea[] = {{"ReadUploadArea", tx::post::ReadUploadArea}};
constexpr Step kUploadFlow[] = {{"RunUploadFlow", tx::post::RunUploadFlow}};

}  // namespace

int main(int argc, char** argv) {
  RunProgram(tx::frame::Program::PostUl, argc, argv,
             {kPostProcessorStart, kReadNode, kTakeStatusLog, kReadUploadArea,
              kStartEngineAndLine, kOpenBothDatabases, kUploadFlow,
              kCloseFiles, kLeaveEngineAndLine});
}
