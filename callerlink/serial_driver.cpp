#include "callerlink/serial_driver.h"

#include <array>

#include "platform/clock.h"
#include "platform/process_end.h"
#include "platform/serial_line.h"

namespace tx::callerlink {
namespace {

// A ring indexed by position 1..Size; element 0 is never used.
template <uint16_t Size>
struct Ring {
  std::array<uint8_t, Size + 1> bytes{};
  uint16_t head = 1;
  uint16_t tail = 1;
  uint16_t count = 0;
};

template <uint16_t Size>
uint16_t Advance(uint16_t position) {
  return position == Size ? 1 : position + 1;
}

struct Driver {
  bool portOpen = false;
  Ring<kReceiveRingSize> rx;
  Ring<kTransmitRingSize> tx;
};

Driver driver;

void StoreReceived(uint8_t byte) {
  Ring<kReceiveRingSize>& rx = driver.rx;
  rx.bytes[rx.head] = byte;
  rx.head = Advance<kReceiveRingSize>(rx.head);
  ++rx.count;
}

// Takes no more than the ring has room for: the rest stays with the host, whose buffer holds
// what the caller types ahead as the modem's flow control would.
void TakeReceivedBytes() {
  std::array<uint8_t, kReceiveRingSize> chunk;
  const uint16_t room = kReceiveRingSize - driver.rx.count;
  if (room == 0) return;
  const uint32_t got = platform::ReceiveSerialBytes({chunk.data(), room});
  for (uint32_t i = 0; i < got; ++i) StoreReceived(chunk[i]);
}

// Hands the line the queued bytes from txTail up to the ring's end or the last queued byte;
// false when the line took fewer than offered.
bool SendContiguousRun() {
  Ring<kTransmitRingSize>& tx = driver.tx;
  uint16_t run = tx.count;
  if (run > kTransmitRingSize - tx.tail + 1) run = kTransmitRingSize - tx.tail + 1;
  uint32_t taken = platform::SendSerialBytes({tx.bytes.data() + tx.tail, run});
  tx.count -= static_cast<uint16_t>(taken);
  tx.tail = static_cast<uint16_t>((tx.tail - 1 + taken) % kTransmitRingSize + 1);
  return taken == run;
}

void SendQueuedBytes() {
  // At most two runs: up to the ring's end, then from position 1.
  if (driver.tx.count > 0 && SendContiguousRun() && driver.tx.count > 0) SendContiguousRun();
}

// What the port's interrupt handler did, done before each call.
void ServiceLine() {
  if (!driver.portOpen) return;
  TakeReceivedBytes();
  SendQueuedBytes();
}

}  // namespace

void SerialOpen(uint16_t port, uint16_t& status) {
  if (driver.portOpen) {
    status = kSerialAlreadyOpen;
    return;
  }
  if (port < 1 || port > 4) {
    status = kSerialBadPort;
    return;
  }
  if (!platform::OpenSerialLine(port)) {
    status = kSerialNoUart;
    return;
  }
  status = kSerialOpened;
  driver.rx = {};
  driver.tx = {};
  driver.portOpen = true;
}

void SerialClose() {
  if (!driver.portOpen) return;
  driver.portOpen = false;
  platform::CloseSerialLine();
  driver.rx = {};
  driver.tx = {};
}

void InstallSerialEndHook() { platform::InstallEndHook(&SerialClose); }

bool SerialCarrier() {
  ServiceLine();
  return driver.portOpen && platform::SerialLineCarrier();
}

void SerialPutChar(uint8_t ch) {
  ServiceLine();
  if (!driver.portOpen) return;
  while (driver.tx.count >= kTransmitRingSize) {
    platform::Delay(1);
    ServiceLine();
  }
  Ring<kTransmitRingSize>& tx = driver.tx;
  tx.bytes[tx.head] = ch;
  tx.head = Advance<kTransmitRingSize>(tx.head);
  ++tx.count;
  // Queuing enabled the transmit interrupt, which comes at once while the line has room.
  SendQueuedBytes();
}

void SerialSendString(std::string_view s) {
  for (char ch : s) SerialPutChar(static_cast<uint8_t>(ch));
}

int16_t SerialTxFree() {
  ServiceLine();
  return static_cast<int16_t>(kTransmitRingSize - driver.tx.count);
}

bool SerialTxEmpty() {
  ServiceLine();
  return driver.tx.count == 0 || !driver.portOpen;
}

bool SerialRxEmpty() {
  ServiceLine();
  return driver.rx.count == 0 || !driver.portOpen;
}

uint8_t SerialReadByte() {
  ServiceLine();
  Ring<kReceiveRingSize>& rx = driver.rx;
  if (!driver.portOpen || rx.count == 0) return 0;
  uint8_t byte = rx.bytes[rx.tail];
  rx.tail = Advance<kReceiveRingSize>(rx.tail);
  --rx.count;
  return byte;
}

}  // namespace tx::callerlink
