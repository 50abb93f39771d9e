// TXSETDL, the download set-up: run by the board before a transfer with the path of the transfer
// program's configuration file. Each step below is one step of the set-up programs' start-up;
// a "joins here" comment marks the place of a step whose subsystem is not built yet.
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
  // The closing line to the caller (download set-up) joins here.
  tx::bbsdb::ReleaseBuffersAndLeaveEngine();
  tx::callerlink::DrainTransmitRing();
  tx::callerlink::SerialClose();
  tx::platform::EndProcess(0);
}

}  // namespace

int main(int argc, char** argv) {
  StartProgram(Program::SetDl, argc, argv);
  tx::engine::EngineStartup();
  tx::callerlink::StartCallerLink(tx::callerlink::SendRule::SetUp);
  TakeTransferConfigPath();
  tx::platform::ClearScreen();
  ReadHomePath();
  ReadMakewild();
  ReadNodeNumber();
  ReadNodeInfo();
  OpenFileAreas();
  tx::bbsdb::StartEngine();
  tx::bbsdb::AllocateVarRecBuffer();
  ReadComPort();
  tx::callerlink::OpenCallerPort(ComPort);
  tx::bbsdb::OpenUserDatabase();
  // LoadCallerRecord (download set-up) and FindSecLevel with the caller's securityName join here.
  // The download set-up flow joins here.
  OrderlyEnd();
}
