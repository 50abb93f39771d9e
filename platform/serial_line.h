// The caller's line: the host device that stands for serial port 1..4.
//
// Port n is the device named by TX_COM<n>, default /dev/ttyS<n-1>. The value "fd:K" names a
// descriptor K the board left open for the program, a terminal or a socket; "telnet:K" names
// such a descriptor that carries the telnet protocol (the line only says so: the protocol is the
// caller link's, callerlink/telnet_stream.h). A device that cannot be opened, or is neither a
// terminal nor a socket, is no line at all; when a TX_COM<n> setting named it, a warning says
// what is wrong with it (the default device missing is a local node).
//
// A terminal is taken over as the board left it and given back the same way:
//   1. its settings are saved at open and put back, all of them, at close;
//   2. while it is open: 8 data bits, no parity, 1 stop bit, raw bytes both ways, no software flow
//      control, hang-up-on-close off; the speed and the modem-control setup are left alone;
//   3. the line's own descriptor is never made blocking or non-blocking for anybody else: a named
//      device and an inherited terminal are opened afresh (non-blocking, never the controlling
//      terminal); an inherited socket is used as it is, every move asking for no wait;
//   4. an inherited descriptor is never closed: it belongs to the board. So putting a
//      hang-up-on-close setting back cannot drop the call either: our close is never the last
//      one while the board still holds the line;
//   5. while it is open the line is the screen's caller line (screen.h), so neither the screen's
//      mirror nor the local keyboard ever uses it.
// Moves never wait. One line is open at a time.
#pragma once

#include <cstdint>
#include <span>

namespace tx::platform {

// Takes over the line of `port` (1..4). False when there is no line (nothing is left changed).
bool OpenSerialLine(int port);
// Gives the line back; nothing when none is open.
void CloseSerialLine();

// Bytes that have arrived, up to buffer.size(), without waiting; 0 when none is there.
uint32_t ReceiveSerialBytes(std::span<uint8_t> buffer);
// Hands bytes to the line without waiting; answers how many it took (0 when it is full). A line
// that can no longer carry them (the peer gone, a failing device) takes them all: they are lost
// as on a dead modem line.
uint32_t SendSerialBytes(std::span<const uint8_t> data);

// `descriptor` is the line a TX_COM<n> setting (n = 1..4, set: "fd:K" or a device) names, open or
// not, or the line the program last took over (also the default device), open or closed since.
// The screen starts before the program knows its port and never mirrors onto such a line.
bool NamedAsSerialLine(int descriptor);

// The open line was named "telnet:K". False when no line is open.
bool SerialLineSpeaksTelnet();

// The caller is there: the DCD line where the device has modem lines; on a pseudo-terminal or a
// socket, the peer is still connected. False when no line is open.
bool SerialLineCarrier();

}  // namespace tx::platform
