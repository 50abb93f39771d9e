// The telnet protocol on a caller's line: what a board's telnet connection carries beside the
// caller's bytes, taken out before the bytes reach the receive ring.
//
// A board that runs a program for a telnet caller has negotiated the connection already (echo,
// suppress-go-ahead); the caller's client still sends commands now and then: a window size
// whenever its window changes, IAC NOP as a keep-alive, answers to the board's old requests.
// Input rules:
//   1. IAC IAC is the data byte FFh.
//   2. Every other command is taken out: IAC WILL, WONT, DO, DONT with its option byte;
//      IAC SB ... IAC SE (IAC IAC inside counts as one byte of it); IAC and any other byte
//      (NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, a stray SE).
//   3. CR NUL and CR LF are one CR: the key Enter, whichever way the client sends it.
//   4. A subnegotiation longer than kMaxSubnegotiation bytes is broken: it ends there and what
//      follows is data again, so a client that never sends IAC SE cannot swallow the caller's
//      keys for good. Nothing of a command is kept, so memory stays the decoder's state alone.
//   5. A command or a CR pair split across reads decodes as if it came whole: the state carries
//      over from one call to the next.
// Output: the data byte FFh is sent as IAC IAC (the driver does it, see kIac).
// It never answers a command and never starts a negotiation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tx::callerlink {

inline constexpr uint8_t kIac = 0xFF;
inline constexpr size_t kMaxSubnegotiation = 512;

enum class TelnetState : uint8_t {
  Data,            // between commands
  AfterCr,         // a CR was data: a NUL or LF next belongs to it
  Command,         // after IAC
  Option,          // after IAC WILL, WONT, DO or DONT: the option byte comes
  Subnegotiation,  // after IAC SB
  SubnegotiationIac,
};

struct TelnetDecoder {
  TelnetState state = TelnetState::Data;
  size_t subnegotiationLength = 0;
};

// Decodes `bytes` in place, taking the commands out; answers how many data bytes now stand at
// its front. Never more than bytes.size().
size_t DecodeTelnet(TelnetDecoder& decoder, std::span<uint8_t> bytes);

}  // namespace tx::callerlink
