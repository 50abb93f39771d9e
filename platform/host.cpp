/*
 * Answers from the process's settings and the host, keeping no state of its own.
 */
#include "platform/host.h"

#include <unistd.h>

#include <array>

#include "platform/environment.h"

namespace tx::platform {

bool MachineName(std::string& name) {
  if (Setting("TX_MACHINE_NAME", name)) {
    if (name.find_first_not_of(' ') == std::string::npos) {
      WarnSetting("TX_MACHINE_NAME", "blank; no machine name, the network start fails");
    }
    return true;
  }
  // gethostname is offered one byte less, so a name cut at 255 bytes still ends in zero.
  std::array<char, 256> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return false;
  name = buffer.data();
  return true;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace tx::platform
