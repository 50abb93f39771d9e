// Interruptions of a tool's long work: Ctrl+C (SIGINT), a hang-up (SIGHUP), a stop asked for by
// the system (SIGTERM) or by the sysop's terminal (SIGQUIT).
//
// While caught, such a signal does not end the process: it is only noted, and the work asks
// InterruptingSignal at its safe points, where it can stop cleanly or decides to finish first.
// SIGKILL and a power loss cannot be caught; what they leave is for the next run to find.
#pragma once

#include <string_view>

namespace tx::platform {

// From now on the four signals are noted instead of ending the process.
void CatchInterruptions();
// Their default actions back; a signal already noted stays noted.
void ReleaseInterruptions();
// The first signal noted since CatchInterruptions, 0 when none.
int InterruptingSignal();
// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", else "signal N".
std::string InterruptionName(int signal);
// Ends the process as the signal would have: its default action, so the parent sees it.
[[noreturn]] void EndByInterruption(int signal);

}  // namespace tx::platform
