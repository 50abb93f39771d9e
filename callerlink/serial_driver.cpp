#include "callerlink/serial_driver.h"

#include <algorithm>
#include <array>
#include <span>

#include "callerlink/telnet_stream.h"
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
  // A telnet line: its commands are taken out of what arrives, FFh goes out as IAC IAC.
  bool telnet = false;
};

Driver driver;

// The telnet connection's own state. It outlives a close of the port (TXPOSTUL closes it around
// its scan while the caller stays connected): a command half read before the close ends after
// the next open, and an IAC owed before it goes out first after it.
struct TelnetConnection {
  TelnetDecoder decoder;
  bool owedIac = false;  // the line took the first IAC of an FFh's pair, not the second
};

TelnetConnection connection;

// Upper bound of the reads of one pass on a telnet line, whose reads may hold commands only, so
// a peer that floods the line with them cannot hold the program.
constexpr int kReceiveReadsPerPass = 64;

void StoreReceived(std::span<const uint8_t> bytes) {
  Ring<kReceiveRingSize>& rx = driver.rx;
  for (uint8_t byte : bytes) {
    rx.bytes[rx.head] = byte;
    rx.head = Advance<kReceiveRingSize>(rx.head);
    ++rx.count;
  }
}

// Takes no more than the ring has room for: the rest stays with the host, whose buffer holds
// what the caller types ahead as the modem's flow control would. Decoding never lengthens what
// was read, so the data always fits.
void TakeReceivedBytes() {
  std::array<uint8_t, kReceiveRingSize> chunk;
  for (int read = 0; read < kReceiveReadsPerPass; ++read) {
    const uint16_t room = kReceiveRingSize - driver.rx.count;
    if (room == 0) return;
    const uint32_t got = platform::ReceiveSerialBytes({chunk.data(), room});
    std::span<uint8_t> arrived(chunk.data(), got);
    if (driver.telnet) arrived = arrived.first(DecodeTelnet(connection.decoder, arrived));
    StoreReceived(arrived);
    if (got < room) return;
  }
}

// Takes `taken` sent bytes off the transmit ring.
void ConsumeSent(uint32_t taken) {
  Ring<kTransmitRingSize>& tx = driver.tx;
  tx.count -= static_cast<uint16_t>(taken);
  tx.tail = static_cast<uint16_t>((tx.tail - 1 + taken) % kTransmitRingSize + 1);
}

// On a telnet line: the IAC owed, then an FFh at txTail as IAC IAC. False when the line took
// less than that.
bool SendTelnetIac() {
  static constexpr std::array<uint8_t, 2> kDoubled = {kIac, kIac};
  if (connection.owedIac) {
    if (platform::SendSerialBytes(std::span(kDoubled).first(1)) == 0) return false;
    connection.owedIac = false;
  }
  Ring<kTransmitRingSize>& tx = driver.tx;
  if (tx.count == 0 || tx.bytes[tx.tail] != kIac) return true;
  const uint32_t taken = platform::SendSerialBytes(kDoubled);
  if (taken == 0) return false;
  ConsumeSent(1);
  connection.owedIac = taken == 1;
  return !connection.owedIac;
}

// Hands the line the queued bytes from txTail up to the ring's end or the last queued byte (on a
// telnet line up to the next FFh, sent doubled first); false when the line took fewer than
// offered.
bool SendContiguousRun() {
  if (driver.telnet && !SendTelnetIac()) return false;
  Ring<kTransmitRingSize>& tx = driver.tx;
  uint16_t run = tx.count;
  if (run > kTransmitRingSize - tx.tail + 1) run = kTransmitRingSize - tx.tail + 1;
  std::span<const uint8_t> bytes(tx.bytes.data() + tx.tail, run);
  if (driver.telnet) bytes = bytes.first(std::ranges::find(bytes, kIac) - bytes.begin());
  if (bytes.empty()) return true;
  const uint32_t taken = platform::SendSerialBytes(bytes);
  ConsumeSent(taken);
  return taken == bytes.size();
}

// Every run goes while the line takes it: on a bare line at most two (up to the ring's end, then
// from position 1), on a telnet line one more for each FFh.
void SendQueuedBytes() {
  while ((driver.tx.count > 0 || connection.owedIac) && SendContiguousRun()) {
  }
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
  driver = Driver{};
  driver.telnet = platform::SerialLineSpeaksTelnet();
  driver.portOpen = true;
}

void SerialClose() {
  if (!driver.portOpen) return;
  driver.portOpen = false;
  platform::CloseSerialLine();
  driver = Driver{};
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
  return (driver.tx.count == 0 && !connection.owedIac) || !driver.portOpen;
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
