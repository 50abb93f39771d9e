// The local keyboard: standard input when it is a terminal (raw, not blocking) and not the
// caller's line. An extended key reads as 0 followed by its PC scan code: the terminal's escape
// sequences for the arrows, Home, End, Page Up/Down, Insert, Delete and F1 to F12 are translated
// (modifiers ignored); the terminal's DEL reads as backspace (8), Enter as carriage return (13)
// and NUL as Ctrl+@ (0, 3). Ctrl+C and the other signal keys are keys, never signals. Without a
// terminal there are no local keys.
#pragma once

#include <cstdint>

namespace tx::platform {

// The first call puts the terminal into raw mode (the settings are saved).
bool KeyPressed();
// The next key; waits for one when none is pressed. Without a terminal it answers 0 at once.
uint8_t ReadKey();

// Puts back the terminal settings found by the first call; EndProcess calls it.
void RestoreKeyboardTerminal();

}  // namespace tx::platform
