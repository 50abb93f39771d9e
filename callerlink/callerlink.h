// The caller link: the serial port driver and the caller console.
//
// It owns the caller's line for the run: the port is taken over at start-up, given back with its
// settings as found at the orderly end and, through an end-of-process hook, on every other end.
// It never drops the call: the line's hang-up-on-close stays off while the program owns it. The
// host device behind a port number lives in platform/serial_line.h; the telnet protocol of a line
// named "telnet:K" is taken off in callerlink/telnet_stream.h, a pure unit the driver feeds.
//
// The steps the four programs take:
//   start-up, first step    StartCallerLink(rule)
//   start-up, port step     ReadComPort, then OpenCallerPort(ComPort)
//   orderly end             DrainTransmitRing, then SerialClose
#pragma once

#include <cstdint>

#include "callerlink/caller_console.h"
#include "callerlink/serial_driver.h"

namespace tx::callerlink {

// Installs the driver's end-of-process hook and chooses the program's SendToCaller rule.
void StartCallerLink(SendRule rule);

// SerialOpen of `comPort`; status 0 sets Online. Answers the status.
uint16_t OpenCallerPort(uint16_t comPort);

// Polls SerialTxEmpty up to 10000 times in a row, without any pause, stopping as soon as the
// transmit ring is empty. The number of polls, not a time, is the bound.
void DrainTransmitRing();

}  // namespace tx::callerlink
