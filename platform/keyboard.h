// The local keyboard: standard input when it is a terminal (raw, not blocking). An extended key
// reads as 0 followed by its scan code. Without a terminal there are no local keys.
#pragma once

#include <cstdint>

namespace tx::platform {

bool KeyPressed();
// The next key; waits for one when none is pressed. Without a terminal it answers 0 at once.
uint8_t ReadKey();

}  // namespace tx::platform
