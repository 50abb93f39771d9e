// TXPOSTUL, the upload post-processor: run by the board after a transfer with the full path of
// the transfer program's status log. Each step below is one step of the post-processors'
// start-up; a "joins here" comment marks the place of a step whose subsystem is not built yet.
#include "callerlink/callerlink.h"
#include "frame/frame.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace {

using namespace tx::frame;

[[noreturn]] void OrderlyEnd() {
  // Close ALLUSERS and ALLFILES (database connection) joins here.
  CloseConfigurationFiles();
  // ReleasePageBuffer, FreeVarRecBuffer and ExitEngine, which also removes the engine leave
  // hook (database connection), join here.
  tx::callerlink::DrainTransmitRing();
  tx::callerlink::SerialClose();
  tx::platform::EndProcess(0);
}

}  // namespace

int main(int argc, char** argv) {
  StartProgram(Program::PostUl, argc, argv);
  // EngineStartup (network locking) joins here.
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
  // StartEngine and its page buffer (database connection) join here.
  // AllocVarRecBuffer(512) joins here; when it fails: "Not Enough Memory For Var Rec Buffer" at
  // row 4, column 25, white, and the end with status 0.
  ReadComPort();
  tx::callerlink::OpenCallerPort(ComPort);
  // Opening (or creating) ALLUSERS and ALLFILES (database connection) joins here.
  ShowProcessingLine();
  // The upload flow joins here.
  OrderlyEnd();
}
