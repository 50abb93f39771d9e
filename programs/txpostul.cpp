// TXPOSTUL, the upload post-processor: run by the board after a transfer with the full path of
// the transfer program's status log. Each step below is one step of the post-processors'
// start-up; a "joins here" comment marks the place of a step whose subsystem is not built yet.
#include "bbsdb/connection.h"
#include "callerlink/callerlink.h"
#include "engine/network.h"
#include "frame/frame.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace {

using namespace tx::frame;

[[noreturn]] void OrderlyEnd() {
  tx::bbsdb::CloseDatabases();
  CloseConfigurationFiles();
  tx::bbsdb::ReleaseBuffersAndLeaveEngine();
  tx::callerlink::DrainTransmitRing();
  tx::callerlink::SerialClose();
  tx::platform::EndProcess(0);
}

}  // namespace

int main(int argc, char** argv) {
  StartProgram(Program::PostUl, argc, argv);
  tx::engine::EngineStartup();
  tx::callerlink::StartCallerLink(tx::callerlink::SendRule::PostProcessor);
  // The child-command runner (upload scan) joins here.
  tx::platform::ClearScreen();
  ReadHomePath();
  ReadMakewild();
  ReadNodeNumber();
  ReadNodeInfo();
  tx::platform::ClearScreen();
  // The upload flow's preparation (run totals, the console's texts) joins here.
  TakeStatusLogPath();
  // Reading the per-node upload-area file TARNX.nnn (upload flow) joins here.
  tx::bbsdb::StartEngine();
  tx::bbsdb::AllocateVarRecBuffer();
  ReadComPort();
  tx::callerlink::OpenCallerPort(ComPort);
  tx::bbsdb::OpenUserDatabase();
  tx::bbsdb::OpenFileDatabase();
  ShowProcessingLine();
  // The upload flow joins here.
  OrderlyEnd();
}
