// The end of the process.
//
// Every end of the process goes through EndProcess: the end hooks run, last installed first,
// then the screen dump (TX_SCREEN_DUMP) is written, the live mirror is left and the keyboard's
// terminal settings are put back, and the process exits. A hook may itself call EndProcess: the
// hooks not yet run still run once each, and the process exits with the inner call's status.
#pragma once

#include <string_view>

namespace tx::platform {

using EndHook = void (*)();

// A caller who hangs up sends SIGHUP to a program whose controlling terminal is the caller's line.
// The run must still finish its database work and end through its own doors, so the program
// calls this first and the signal is ignored for the whole run.
void IgnoreHangUp();

void InstallEndHook(EndHook hook);
// Removes the last installation of `hook`; nothing when it is not installed.
void RemoveEndHook(EndHook hook);

[[noreturn]] void EndProcess(int status);

// The unguarded I/O failure: "Runtime error N" on standard error, then, when `file` is given, a
// line naming it with what N means ("TARNX.001: read past the end of the file"), then
// EndProcess(N).
[[noreturn]] void RuntimeError(int ioError, std::string_view file = {});

// One line on standard error for the sysop, beside a stop whose screen message does not name the
// file or say what is wrong with it (the screen's texts stay as they are).
void TellSysop(std::string_view line);

}  // namespace tx::platform
