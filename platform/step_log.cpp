#include "platform/step_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/environment.h"

namespace tx::platform {

void NoteStep(std::string_view name) {
  std::string path;
  if (!Setting("TX_STEP_LOG", path)) return;
  if (path.empty()) return WarnSetting("TX_STEP_LOG", "empty; no step log is written");
  // Opened for each step and closed again, so every step noted stands in the file whatever
  // ends the run; without waiting, so a FIFO nobody reads never holds a step up.
  const int file =
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (file < 0) {
    return WarnSetting("TX_STEP_LOG", std::string("cannot be written (") + std::strerror(errno) +
                                          "); no step log is written");
  }
  const std::string line = std::string(name) + '\n';
  const ssize_t written = write(file, line.data(), line.size());
  close(file);
  if (written != static_cast<ssize_t>(line.size())) {
    WarnSetting("TX_STEP_LOG", "a step could not be written whole");
  }
}

}  // namespace tx::platform
