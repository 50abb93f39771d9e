// The steps the four programs are made of, and the runner of a program's sequence of them.
//
// Each program's main is its sequence: its start-up, its flow and its orderly end, one phase
// after the other; a phase is a table of steps, and the phases two programs share are defined
// once, below, so they cannot drift apart. The steps themselves live in their subsystems; a Step
// only names one and says how it is called. RunProgram notes each step's name in the step log
// (platform/step_log.h) as it begins, so a test holds what each program did against the order it
// must keep, and a sysop sees where a run stopped.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "bbsdb/connection.h"
#include "callerlink/callerlink.h"
#include "engine/startup.h"
#include "frame/frame.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::programs {

struct Step {
  std::string_view name;  // as the step log shows it
  void (*run)();
};
using Phase = std::span<const Step>;

// StartProgram(program, argc, argv), then every step of `phases` in order. The last phase ends
// the process (kLeaveEngineAndLine), as does a step that stops the run.
[[noreturn]] void RunProgram(frame::Program program, int argc, char** argv,
                             std::initializer_list<Phase> phases);

// The platform pieces: the engine's end hook, the serial driver's, and the caller's texts'
// rule. The set-up programs then take their parameter, before any file is read.
inline constexpr Step kPostProcessorStart[] = {
    {"EngineStartup", engine::EngineStartup},
    {"StartCallerLink",
     [] { callerlink::StartCallerLink(callerlink::SendRule::PostProcessor); }},
};
inline constexpr Step kSetUpStart[] = {
    {"EngineStartup", engine::EngineStartup},
    {"StartCallerLink", [] { callerlink::StartCallerLink(callerlink::SendRule::SetUp); }},
    {"TakeTransferConfigPath", frame::TakeTransferConfigPath},
};

// The node: HOMEPATH, MAKEWILD.DAT, the node number, its NODEINFO.DAT record.
inline constexpr Step kReadNode[] = {
    {"ClearScreen", platform::ClearScreen},       {"ReadHomePath", frame::ReadHomePath},
    {"ReadMakewild", frame::ReadMakewild},        {"ReadNodeNumber", frame::ReadNodeNumber},
    {"ReadNodeInfo", frame::ReadNodeInfo},
};

// The post-processors' parameter, on a clean screen.
inline constexpr Step kTakeStatusLog[] = {
    {"ClearScreen", platform::ClearScreen},
    {"TakeStatusLogPath", frame::TakeStatusLogPath},
};

// The engine with its page buffer and variable-record buffer, then the caller's port.
inline constexpr Step kStartEngineAndLine[] = {
    {"StartEngine", bbsdb::StartEngine},
    {"AllocateVarRecBuffer", bbsdb::AllocateVarRecBuffer},
    {"ReadComPort", frame::ReadComPort},
    {"OpenCallerPort", [] { callerlink::OpenCallerPort(frame::ComPort); }},
};

// The set-up programs' file areas, read before the engine starts.
inline constexpr Step kOpenFileAreas[] = {{"OpenFileAreas", frame::OpenFileAreas}};

inline constexpr Step kOpenUserDatabase[] = {{"OpenUserDatabase", bbsdb::OpenUserDatabase}};
inline constexpr Step kOpenBothDatabases[] = {
    {"OpenUserDatabase", bbsdb::OpenUserDatabase},
    {"OpenFileDatabase", bbsdb::OpenFileDatabase},
    {"ShowProcessingLine", frame::ShowProcessingLine},
};

// The orderly end: the files, then the buffers, the engine and the line, then the exit.
inline constexpr Step kCloseFiles[] = {
    {"CloseDatabases", bbsdb::CloseDatabases},
    {"CloseConfigurationFiles", frame::CloseConfigurationFiles},
};
inline constexpr Step kLeaveEngineAndLine[] = {
    {"ReleaseBuffersAndLeaveEngine", bbsdb::ReleaseBuffersAndLeaveEngine},
    {"DrainTransmitRing", callerlink::DrainTransmitRing},
    {"SerialClose", callerlink::SerialClose},
    {"EndProcess", [] { platform::EndProcess(0); }},
};

}  // namespace tx::programs
