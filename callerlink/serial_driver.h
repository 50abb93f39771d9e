// The serial port driver: the caller's line with a receive ring and a transmit ring.
//
// The rings keep the positions of the port's interrupt-driven design:
//   receive ring   128 bytes, positions 1..128, rxHead (next written), rxTail (next read), rxCount
//   transmit ring  256 bytes, positions 1..256, txHead (next written), txTail (next sent), txCount
// Positions wrap from the ring's size back to 1; both rings start empty (heads and tails at 1) at
// each open, and close drops what they still hold. Invariants:
//   1. 0 <= rxCount <= 128 and 0 <= txCount <= 256.
//   2. rxHead = rxTail + rxCount and txHead = txTail + txCount, counted round the ring.
//
// The host line (platform/serial_line.h) stands for the UART. What its interrupt handler did, the
// driver does at the start of every call but SerialOpen and SerialClose: it takes as many bytes
// as have arrived and the receive ring has room for, and hands the line as many queued bytes as
// it takes without waiting. Bytes the ring has no room for stay with the host, in order, until
// the program has read enough: they are lost only when the host's own buffer overflows.
//
// On a line named "telnet:K" the protocol's commands are taken out of what arrives before it
// reaches the receive ring (callerlink/telnet_stream.h), and every FFh queued for the caller goes
// out as IAC IAC; the rings hold the caller's bytes only, as on a bare line.
#pragma once

#include <cstdint>
#include <string_view>

namespace tx::callerlink {

inline constexpr uint16_t kReceiveRingSize = 128;
inline constexpr uint16_t kTransmitRingSize = 256;

// SerialOpen statuses.
inline constexpr uint16_t kSerialOpened = 0;
inline constexpr uint16_t kSerialBadPort = 1;      // port outside 1..4
inline constexpr uint16_t kSerialNoUart = 2;       // no line answers at the port
inline constexpr uint16_t kSerialAlreadyOpen = 3;  // the open port is not disturbed

// Takes port `port` over with empty rings and sets `status` to one of the four above.
void SerialOpen(uint16_t port, uint16_t& status);
// Gives the port back; bytes still queued are dropped. Nothing when no port is open.
void SerialClose();
// Installs SerialClose as an end-of-process hook, so the port is given back however the process
// ends.
void InstallSerialEndHook();

// The caller's modem reports carrier; false when no port is open.
bool SerialCarrier();
// Queues one byte, first waiting (polling) for room. Nothing when no port is open.
void SerialPutChar(uint8_t ch);
// SerialPutChar for each character in order.
void SerialSendString(std::string_view s);
// 256 - txCount.
int16_t SerialTxFree();
// txCount is 0, or no port is open.
bool SerialTxEmpty();
// rxCount is 0, or no port is open.
bool SerialRxEmpty();
// The next received byte; 0 when no port is open or nothing is waiting.
uint8_t SerialReadByte();

}  // namespace tx::callerlink
