// TXPOSTUL, the upload post-processor: run by the board after a transfer with the full path of
// the transfer program's status log. Each step below is one step of the post-processors'
// start-up; the flow takes every file the caller sent into the board. The scan's child command
// needs no runner of its own on the host: the flow starts it and waits for it.
#include "bbsdb/connection.h"
#include "callerlink/callerlink.h"
#include "engine/network.h"
#include "frame/frame.h"
#include "platform/process_end.h"
#include "platform/screen.h"
#include "post/upload_area.h"
#include "post/upload_flow.h"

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
  tx::platform::ClearScreen();
  ReadHomePath();
  ReadMakewild();
  ReadNodeNumber();
  ReadNodeInfo();
  tx::platform::ClearScreen();
  TakeStatusLogPath();
  tx::post::ReadUploadArea();
  tx::bbsdb::StartEngine();
  tx::bbsdb::AllocateVarRecBuffer();
  ReadComPort();
  tx::callerlink::OpenCallerPort(ComPort);
  tx::bbsdb::OpenUserDatabase();
  tx::bbsdb::OpenFileDatabase();
  ShowProcessingLine();
  tx::post::RunUploadFlow();
  OrderlyEnd();
}
