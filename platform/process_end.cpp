#include "platform/process_end.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace tx::platform {

namespace {

std::vector<EndHook> endHooks;
}  // namespace

void IgnoreHangUp() { std::signal(SIGHUP, SIG_IGN); }

void InstallEndHook(EndHook hook) { endHooks.push_back(hook); }

void RemoveEndHook(EndHook hook) {
  for (auto it = endHooks.rbegin(); it != endHooks.rend(); ++it) {
    if (*it == hook) {
      endHooks.erase(std::next(it).base());
      return;
    }
  }
}

// Each hook leaves the list before it runs, so a hook that ends the process again is not rerun
// and the hooks after it still run once.
void EndProcess(int status) {
  while (!endHooks.empty()) {
    EndHook hook = endHooks.back();
    endHooks.pop_back();
    hook();
  }
  WriteScreenDump();
  EndScreenMirror();
  RestoreKeyboardTerminal();
  std::fflush(nullptr);
  std::exit(status);
}

void RuntimeError(int ioError, std::string_view file) {
  std::fprintf(stderr, "Runtime error %d\n", ioError);
  if (!file.empty()) TellSysop(std::string(file) + ": " + std::string(IoErrorText(ioError)));
  EndProcess(ioError);
}

void TellSysop(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace tx::platform
