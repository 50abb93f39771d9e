/*
 * Ties the serial driver and the caller console together for start-up and the orderly end.
 */
#include "callerlink/callerlink.h"

namespace tx::callerlink {

namespace {
constexpr int kDrainPolls = 10000;
}

void StartCallerLink(SendRule rule) {
  InstallSerialEndHook();
  UseSendRule(rule);
}

uint16_t OpenCallerPort(uint16_t comPort) {
  uint16_t status = 0;
  SerialOpen(comPort, status);
  if (status == kSerialOpened) Online = true;
  return status;
}

void DrainTransmitRing() {
  for (int poll = 0; poll < kDrainPolls; ++poll) {
    // Each poll also hands queued bytes to the line, so the polling itself empties the ring.
    if (SerialTxEmpty()) return;
  }
}

}  // namespace tx::callerlink
