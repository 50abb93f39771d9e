#include "callerlink/telnet_stream.h"

namespace tx::callerlink {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kSe = 240;
constexpr uint8_t kSb = 250;
constexpr uint8_t kWill = 251;
constexpr uint8_t kDont = 254;

// A byte in Data or AfterCr: true when it is data.
bool DataByte(TelnetDecoder& decoder, uint8_t byte) {
  const bool afterCr = decoder.state == TelnetState::AfterCr;
  decoder.state = TelnetState::Data;
  if (byte == kIac) {
    decoder.state = TelnetState::Command;
    return false;
  }
  if (afterCr && (byte == 0 || byte == kLf)) return false;
  if (byte == kCr) decoder.state = TelnetState::AfterCr;
  return true;
}

// The byte after IAC: true when it is data (the second IAC of IAC IAC).
bool CommandByte(TelnetDecoder& decoder, uint8_t byte) {
  decoder.state = TelnetState::Data;
  if (byte == kIac) return true;
  if (byte == kSb) {
    decoder.state = TelnetState::Subnegotiation;
    decoder.subnegotiationLength = 0;
  } else if (byte >= kWill && byte <= kDont) {
    decoder.state = TelnetState::Option;
  }
  return false;
}

// One byte of a subnegotiation's body; a body that grows past its bound ends it.
void SubnegotiationByte(TelnetDecoder& decoder) {
  if (++decoder.subnegotiationLength > kMaxSubnegotiation) decoder.state = TelnetState::Data;
}

// True when `byte` is data.
bool Decode(TelnetDecoder& decoder, uint8_t byte) {
  switch (decoder.state) {
    case TelnetState::Data:
    case TelnetState::AfterCr:
      return DataByte(decoder, byte);
    case TelnetState::Command:
      return CommandByte(decoder, byte);
    case TelnetState::Option:
      decoder.state = TelnetState::Data;
      return false;
    case TelnetState::Subnegotiation:
      if (byte == kIac) {
        decoder.state = TelnetState::SubnegotiationIac;
      } else {
        SubnegotiationByte(decoder);
      }
      return false;
    case TelnetState::SubnegotiationIac:
      if (byte == kIac) {
        decoder.state = TelnetState::Subnegotiation;
        SubnegotiationByte(decoder);
        return false;
      }
      if (byte == kSe) {
        decoder.state = TelnetState::Data;
        return false;
      }
      // A command inside the body: the client never ended it; the command stands.
      return CommandByte(decoder, byte);
  }
  return false;
}

}  // namespace

size_t DecodeTelnet(TelnetDecoder& decoder, std::span<uint8_t> bytes) {
  size_t kept = 0;
  for (uint8_t byte : bytes) {
    if (Decode(decoder, byte)) bytes[kept++] = byte;
  }
  return kept;
}

}  // namespace tx::callerlink
