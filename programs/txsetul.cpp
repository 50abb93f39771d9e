// TXSETUL, the upload set-up: run by the board before a transfer with the path of the transfer
// program's configuration file. Each step below is one step of the set-up programs' start-up.
#include "bbsdb/connection.h"
#include "callerlink/callerlink.h"
#include "engine/network.h"
#include "frame/frame.h"
#include "platform/process_end.h"
#include "platform/screen.h"
#include "setup/setup.h"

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
  StartProgram(Program::SetUl, argc, argv);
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
  tx::setup::LoadCallerRecord();
  tx::setup::RunUploadSetup();
  OrderlyEnd();
}
