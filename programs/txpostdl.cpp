// TXPOSTDL, the download post-processor: run by the board after a transfer with the full path of
// the transfer program's status log. Each step below is one step of the post-processors'
// start-up, then the download flow and the orderly end.
#include "bbsdb/connection.h"
#include "bbsdb/status_log.h"
#include "callerlink/callerlink.h"
#include "engine/network.h"
#include "frame/frame.h"
#include "platform/process_end.h"
#include "platform/screen.h"
#include "post/download_flow.h"

namespace {

using namespace tx::frame;

// The status log is closed here once: right after the flow's closing texts.
[[noreturn]] void OrderlyEnd() {
  tx::bbsdb::CloseStatusLog();
  tx::bbsdb::CloseDatabases();
  CloseConfigurationFiles();
  tx::bbsdb::EraseStatusLog();
  tx::bbsdb::ReleaseBuffersAndLeaveEngine();
  tx::callerlink::DrainTransmitRing();
  tx::callerlink::SerialClose();
  tx::platform::EndProcess(0);
}

}  // namespace

int main(int argc, char** argv) {
  StartProgram(Program::PostDl, argc, argv);
  tx::engine::EngineStartup();
  tx::callerlink::StartCallerLink(tx::callerlink::SendRule::PostProcessor);
  tx::platform::ClearScreen();
  ReadHomePath();
  ReadMakewild();
  ReadNodeNumber();
  ReadNodeInfo();
  tx::platform::ClearScreen();
  TakeStatusLogPath();
  tx::bbsdb::StartEngine();
  tx::bbsdb::AllocateVarRecBuffer();
  ReadComPort();
  tx::callerlink::OpenCallerPort(ComPort);
  tx::bbsdb::OpenUserDatabase();
  tx::bbsdb::OpenFileDatabase();
  ShowProcessingLine();
  tx::post::RunDownloadFlow();
  OrderlyEnd();
}
