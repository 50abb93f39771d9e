// Time on the host.
#pragma once

#include <cstdint>

namespace tx::platform {

// Sleeps; tests shorten every pause through SetDelayScale.
void Delay(uint32_t milliseconds);
// Tests: every Delay sleeps milliseconds * numerator / denominator (1 / 1 at start).
void SetDelayScale(uint32_t numerator, uint32_t denominator);

}  // namespace tx::platform
