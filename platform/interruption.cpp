/*
 * Turns four termination signals into one number that long work polls: the handler only stores it,
 * and EndByInterruption later ends the process by that signal.
 */
#include "platform/interruption.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tx::platform {

namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t noted = 0;

void Note(int signal) {
  if (noted == 0) noted = signal;
}

void SetAll(void (*action)(int)) {
  for (int signal : kCaught) {
    struct sigaction how {};
    how.sa_handler = action;
    sigemptyset(&how.sa_mask);
    how.sa_flags = SA_RESTART;  // a noted signal never makes a file call fail
    sigaction(signal, &how, nullptr);
  }
}

}  // namespace

void CatchInterruptions() {
  // Cleared before the handlers go in; afterwards, it could wipe out a signal just noted.
  noted = 0;
  SetAll(Note);
}

void ReleaseInterruptions() { SetAll(SIG_DFL); }

int InterruptingSignal() { return noted; }

std::string InterruptionName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "signal " + std::to_string(signal);
  }
}

void EndByInterruption(int signal) {
  // Death by a signal skips the flush at exit, so buffered output would be lost.
  std::fflush(nullptr);
  struct sigaction how {};
  how.sa_handler = SIG_DFL;
  sigemptyset(&how.sa_mask);
  sigaction(signal, &how, nullptr);
  // A blocked signal would stay pending after raise, and the process would end with an exit code
  // instead, 130 for SIGINT.
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);  // SIGQUIT's core dump may be off, the others end the process here
}

}  // namespace tx::platform
