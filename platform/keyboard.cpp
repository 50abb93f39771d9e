#include "platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace tx::platform {

namespace {

// How long the rest of an escape sequence may take to arrive before ESC counts as the Esc key.
constexpr int kEscapeWaitMs = 30;
constexpr uint8_t kEscape = 27;

struct Keyboard {
  bool decided = false;
  bool terminal = false;
  bool saved = false;
  termios original{};
  std::deque<uint8_t> keys;  // translated keys not yet read
};

Keyboard keyboard;

// ANSI sequences (what follows ESC) and the PC scan codes of their keys.
struct ExtendedKey {
  std::string_view sequence;
  uint8_t scanCode;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {"[A", 72},   {"[B", 80},   {"[C", 77},   {"[D", 75},   {"[H", 71},   {"[F", 79},
    {"OA", 72},   {"OB", 80},   {"OC", 77},   {"OD", 75},   {"OH", 71},   {"OF", 79},
    {"[1~", 71},  {"[2~", 82},  {"[3~", 83},  {"[4~", 79},  {"[5~", 73},  {"[6~", 81},
    {"[7~", 71},  {"[8~", 79},  {"OP", 59},   {"OQ", 60},   {"OR", 61},   {"OS", 62},
    {"[11~", 59}, {"[12~", 60}, {"[13~", 61}, {"[14~", 62}, {"[15~", 63}, {"[17~", 64},
    {"[18~", 65}, {"[19~", 66}, {"[20~", 67}, {"[21~", 68}, {"[23~", 133}, {"[24~", 134},
    {"[[A", 59},  {"[[B", 60},  {"[[C", 61},  {"[[D", 62},  {"[[E", 63},
};

// The keyboard reads standard input only when it is a terminal and not the caller's line.
bool LocalTerminal() {
  if (!keyboard.decided) {
    keyboard.decided = true;
    keyboard.terminal = isatty(STDIN_FILENO) && !IsCallerLine(STDIN_FILENO);
    if (keyboard.terminal && tcgetattr(STDIN_FILENO, &keyboard.original) == 0) {
      keyboard.saved = true;
      termios raw = keyboard.original;
      // Without ISIG, Ctrl+C, Ctrl+\ and Ctrl+Z are keys: a signal from the keyboard would end or
      // stop the run in the middle of its database work and leave the terminal raw.
      raw.c_lflag &= ~(ICANON | ECHO | IEXTEN | ISIG);
      raw.c_iflag &= ~(ICRNL | INLCR | IXON);
      raw.c_cc[VMIN] = 0;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
  }
  return keyboard.terminal && !IsCallerLine(STDIN_FILENO);
}

// A terminal that hung up has no more keys; it never answers again.
void LoseTerminal() { keyboard.terminal = false; }

bool ReadByte(int waitMs, uint8_t& byte) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  int ready = poll(&input, 1, waitMs);
  if (ready < 0 && errno == EINTR) return false;
  if (ready == 0) return false;
  if (ready < 0 || (input.revents & POLLIN) == 0 || read(STDIN_FILENO, &byte, 1) != 1) {
    LoseTerminal();
    return false;
  }
  return true;
}

// The bytes of an escape sequence after ESC: "[" or "O", parameters, then a final letter or "~".
std::string ReadEscapeSequence() {
  std::string sequence;
  uint8_t byte;
  while (sequence.size() < 8 && ReadByte(kEscapeWaitMs, byte)) {
    sequence += static_cast<char>(byte);
    bool introducer = sequence == "[" || sequence == "O" || sequence == "[[";
    bool parameter = (byte >= '0' && byte <= '9') || byte == ';';
    if (!introducer && !parameter) break;
  }
  return sequence;
}

// "[1;5A" (a modified key) reads as "[A"; "[15;2~" as "[15~".
std::string WithoutModifiers(std::string sequence) {
  size_t semicolon = sequence.find(';');
  if (semicolon == std::string::npos) return sequence;
  std::string base = sequence.substr(0, semicolon);
  if (base == "[1" && sequence.back() != '~') base = "[";
  return base + sequence.back();
}

void TranslateEscape() {
  std::string sequence = ReadEscapeSequence();
  if (sequence.empty()) {
    keyboard.keys.push_back(kEscape);
    return;
  }
  std::string base = WithoutModifiers(sequence);
  for (const ExtendedKey& key : kExtendedKeys) {
    if (key.sequence == base) {
      keyboard.keys.push_back(0);
      keyboard.keys.push_back(key.scanCode);
      return;
    }
  }
  // An unknown sequence is dropped whole.
}

// The terminal's backspace is DEL; its NUL is Ctrl+@, on the PC the extended key 0, 3, so that
// every 0 read is followed by a scan code.
void PushPlainKey(uint8_t byte) {
  constexpr uint8_t kCtrlAtScanCode = 3;
  if (byte == 0) {
    keyboard.keys.push_back(0);
    keyboard.keys.push_back(kCtrlAtScanCode);
  } else {
    keyboard.keys.push_back(byte == 127 ? '\b' : byte);
  }
}

// Moves whatever the terminal has ready into the key queue, waiting up to `waitMs` for it.
void CollectKeys(int waitMs) {
  uint8_t byte;
  while (ReadByte(waitMs, byte)) {
    waitMs = 0;
    if (byte == kEscape) {
      TranslateEscape();
    } else {
      PushPlainKey(byte);
    }
  }
}

}  // namespace

bool KeyPressed() {
  if (!LocalTerminal()) return false;
  if (keyboard.keys.empty()) CollectKeys(0);
  return !keyboard.keys.empty();
}

uint8_t ReadKey() {
  if (!LocalTerminal()) return 0;
  while (keyboard.keys.empty()) {
    CollectKeys(-1);
    if (!keyboard.terminal) return 0;
  }
  uint8_t key = keyboard.keys.front();
  keyboard.keys.pop_front();
  return key;
}

void RestoreKeyboardTerminal() {
  if (!keyboard.saved) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.original);
  keyboard.saved = false;
}

}  // namespace tx::platform
