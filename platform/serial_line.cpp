#include "platform/serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/environment.h"
#include "platform/screen.h"

namespace tx::platform {
namespace {

enum class LineKind : uint8_t { None, Terminal, Socket };

struct Line {
  LineKind kind = LineKind::None;
  int descriptor = -1;
  bool ownsDescriptor = false;  // false for an inherited socket
  bool hasModemLines = false;
  int inherited = -1;  // the board's descriptor behind "fd:K" or "telnet:K"
  bool speaksTelnet = false;
  termios saved{};
};

Line line;
// The last line taken over, known after its close too: the default device is named by no setting,
// and a child run while the port is closed must still never write onto it.
struct stat lastLine{};
bool hadLine = false;

std::string SettingName(int port) { return "TX_COM" + std::to_string(port); }

constexpr std::string_view kBarePrefix = "fd:";
constexpr std::string_view kTelnetPrefix = "telnet:";

// The prefix of a setting that names an inherited descriptor, or an empty view.
std::string_view DescriptorPrefix(const std::string& value) {
  for (std::string_view prefix : {kBarePrefix, kTelnetPrefix}) {
    if (value.compare(0, prefix.size(), prefix) == 0) return prefix;
  }
  return {};
}

// "fd:K" or "telnet:K" with K a decimal descriptor number; false for any other form.
bool InheritedDescriptor(const std::string& value, int& descriptor) {
  const std::string_view prefix = DescriptorPrefix(value);
  if (prefix.empty()) return false;
  const char* first = value.data() + prefix.size();
  const char* last = value.data() + value.size();
  auto [end, error] = std::from_chars(first, last, descriptor);
  return first != last && error == std::errc() && end == last && descriptor >= 0;
}

bool IsSocket(int descriptor) {
  struct stat info{};
  return fstat(descriptor, &info) == 0 && S_ISSOCK(info.st_mode);
}

// A character device opened afresh: non-blocking, never the controlling terminal. Anything else
// (a missing path, a file, a directory, a pipe) is never opened; `problem` says why.
int OpenTerminalDevice(const std::string& path, std::string& problem) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) {
    problem = std::string("no such device (") + std::strerror(errno) + ")";
    return -1;
  }
  if (!S_ISCHR(info.st_mode)) {
    problem = "not a terminal device";
    return -1;
  }
  int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    problem = std::string("cannot be opened (") + std::strerror(errno) + ")";
  } else if (!isatty(descriptor)) {
    close(descriptor);
    problem = "not a terminal";
    return -1;
  }
  return descriptor;
}

void MakeRaw(termios& settings) {
  settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                        IXANY | INPCK | IUCLC | IMAXBEL);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | HUPCL);
  settings.c_cflag |= CS8 | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

bool TakeOverTerminal(int descriptor, std::string& problem) {
  problem = "the terminal's settings cannot be taken over";
  if (tcgetattr(descriptor, &line.saved) != 0) return false;
  termios owned = line.saved;
  MakeRaw(owned);
  if (tcsetattr(descriptor, TCSANOW, &owned) != 0) return false;
  int modemLines = 0;
  line.hasModemLines = ioctl(descriptor, TIOCMGET, &modemLines) == 0;
  line.kind = LineKind::Terminal;
  line.descriptor = descriptor;
  line.ownsDescriptor = true;
  SetCallerLineDescriptor(descriptor);
  return true;
}

bool OpenInherited(int descriptor, std::string& problem) {
  if (fcntl(descriptor, F_GETFD) < 0) {
    problem = "descriptor " + std::to_string(descriptor) + " is not open";
    return false;
  }
  if (IsSocket(descriptor)) {
    line.kind = LineKind::Socket;
    line.descriptor = descriptor;
    line.ownsDescriptor = false;
    line.inherited = descriptor;
    SetCallerLineDescriptor(descriptor);
    return true;
  }
  if (!isatty(descriptor)) {
    problem = "descriptor " + std::to_string(descriptor) + " is neither a terminal nor a socket";
    return false;
  }
  int own = OpenTerminalDevice("/proc/self/fd/" + std::to_string(descriptor), problem);
  if (own < 0) return false;
  if (!TakeOverTerminal(own, problem)) {
    close(own);
    return false;
  }
  line.inherited = descriptor;
  SetCallerLineDescriptor(descriptor);
  return true;
}

// The same open file, or the same device reached through another node or descriptor.
bool SameLine(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

bool PeerGone(int descriptor) {
  pollfd state{descriptor, POLLRDHUP, 0};
  if (poll(&state, 1, 0) < 0) return false;
  return (state.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0;
}

}  // namespace

namespace {

// Takes over the line `device` names (a device path, "fd:K" or "telnet:K"); `problem` says why
// not.
bool OpenLine(const std::string& device, std::string& problem) {
  int boardDescriptor = -1;
  if (InheritedDescriptor(device, boardDescriptor)) {
    if (!OpenInherited(boardDescriptor, problem)) return false;
    line.speaksTelnet = DescriptorPrefix(device) == kTelnetPrefix;
    return true;
  }
  const std::string_view prefix = DescriptorPrefix(device);
  if (!prefix.empty()) {
    problem = "not " + std::string(prefix) + "K with K a descriptor number";
    return false;
  }
  int own = OpenTerminalDevice(device, problem);
  if (own < 0) return false;
  if (!TakeOverTerminal(own, problem)) {
    close(own);
    return false;
  }
  return true;
}

}  // namespace

// A TX_COM<n> that names no line is a mistake of the sysop's and is warned about; the default
// device missing is an ordinary local node.
bool OpenSerialLine(int port) {
  if (line.kind != LineKind::None || port < 1 || port > 4) return false;
  std::string device;
  const bool set = Setting(SettingName(port), device);
  if (!set) device = "/dev/ttyS" + std::to_string(port - 1);
  std::string problem;
  if (OpenLine(device, problem)) {
    hadLine = fstat(line.descriptor, &lastLine) == 0;
    return true;
  }
  if (set) WarnSetting(SettingName(port), problem + "; the run is local");
  return false;
}

void CloseSerialLine() {
  if (line.kind == LineKind::None) return;
  if (line.kind == LineKind::Terminal) tcsetattr(line.descriptor, TCSANOW, &line.saved);
  if (line.ownsDescriptor) close(line.descriptor);
  // The board's descriptor stays the caller's line; a device of our own is gone with its number.
  if (line.inherited < 0) SetCallerLineDescriptor(-1);
  line = Line{};
}

uint32_t ReceiveSerialBytes(std::span<uint8_t> buffer) {
  if (line.kind == LineKind::None || buffer.empty()) return 0;
  ssize_t got = line.kind == LineKind::Socket
                    ? recv(line.descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT)
                    : read(line.descriptor, buffer.data(), buffer.size());
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

uint32_t SendSerialBytes(std::span<const uint8_t> data) {
  if (line.kind == LineKind::None || data.empty()) return 0;
  ssize_t put = line.kind == LineKind::Socket
                    ? send(line.descriptor, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                    : write(line.descriptor, data.data(), data.size());
  if (put >= 0) return static_cast<uint32_t>(put);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return static_cast<uint32_t>(data.size());
}

bool NamedAsSerialLine(int descriptor) {
  struct stat line{};
  if (fstat(descriptor, &line) != 0) return false;
  if (hadLine && SameLine(line, lastLine)) return true;
  for (int port = 1; port <= 4; ++port) {
    std::string value;
    if (!Setting(SettingName(port), value)) continue;
    struct stat named{};
    int inherited = -1;
    bool found = InheritedDescriptor(value, inherited) ? fstat(inherited, &named) == 0
                                                        : stat(value.c_str(), &named) == 0;
    if (found && SameLine(line, named)) return true;
  }
  return false;
}

bool SerialLineSpeaksTelnet() { return line.speaksTelnet; }

bool SerialLineCarrier() {
  if (line.kind == LineKind::None || PeerGone(line.descriptor)) return false;
  if (!line.hasModemLines) return true;
  int modemLines = 0;
  return ioctl(line.descriptor, TIOCMGET, &modemLines) == 0 && (modemLines & TIOCM_CAR) != 0;
}

}  // namespace tx::platform
