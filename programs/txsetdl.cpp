// TXSETDL, the download set-up: run by the board before a transfer with the path of the transfer
// program's configuration file. Each step below is one step of the set-up programs' start-up;
// a "joins here" comment marks the place of a step whose subsystem is not built yet.
#include "callerlink/callerlink.h"
#include "frame/frame.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace {

using namespace tx::frame;

[[noreturn]] void OrderlyEnd() {
  // Close ALLUSERS (database connection) joins here.
  CloseConfigurationFiles();
  // The closing line to the caller (download set-up) joins here.
  // ReleasePageBuffer, FreeVarRecBuffer and ExitEngine, which also removes the engine leave
  // hook (database connection), join here.
  tx::callerlink::DrainTransmitRing();
  tx::callerlink::SerialClose();
  tx::platform::EndProcess(0);
}

}  // namespace

int main(int argc, char** argv) {
  StartProgram(Program::SetDl, argc, argv);
  // EngineStartup (network locking) joins here.
  tx::callerlink::StartCallerLink(tx::callerlink::SendRule::SetUp);
  TakeTransferConfigPath();
  tx::platform::ClearScreen();
  ReadHomePath();
  ReadMakewild();
  ReadNodeNumber();
  ReadNodeInfo();
  OpenFileAreas();
  // StartEngine and its page buffer (database connection) join here.
  // AllocVarRecBuffer(512) joins here; when it fails:
  // FatalError("Not Enough Memory For Var Rec Buffer").
  ReadComPort();
  tx::callerlink::OpenCallerPort(ComPort);
  // Opening (or creating) ALLUSERS (database connection) joins here.
  // LoadCallerRecord (download set-up) and FindSecLevel with the caller's securityName join here.
  // The download set-up flow joins here.
  OrderlyEnd();
}
