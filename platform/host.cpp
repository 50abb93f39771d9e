#include "platform/host.h"

#include <unistd.h>

#include <array>

#include "platform/environment.h"

namespace tx::platform {

bool MachineName(std::string& name) {
  if (Setting("TX_MACHINE_NAME", name)) return true;
  std::array<char, 256> buffer{};
  if (gethostname(buffer.data(), buffer.size() - 1) != 0) return false;
  name = buffer.data();
  return true;
}

}  // namespace tx::platform
