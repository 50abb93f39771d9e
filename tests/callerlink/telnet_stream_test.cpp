// The telnet decoder byte by byte: every command kind, whole and split at every byte position.
#include "callerlink/telnet_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tx::callerlink {
namespace {

constexpr char IAC = '\xff';
constexpr char SE = '\xf0';
constexpr char SB = '\xfa';
constexpr char WILL = '\xfb';
constexpr char WONT = '\xfc';
constexpr char DO = '\xfd';
constexpr char DONT = '\xfe';
constexpr char NOP = '\xf1';

std::string Bytes(std::initializer_list<char> bytes) { return std::string(bytes); }

// `parts` decoded one after the other by one decoder.
std::string Decoded(TelnetDecoder& decoder, const std::vector<std::string>& parts) {
  std::string data;
  for (std::string part : parts) {
    std::vector<uint8_t> bytes(part.begin(), part.end());
    const size_t kept = DecodeTelnet(decoder, bytes);
    EXPECT_LE(kept, bytes.size());
    data.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  return data;
}

std::string Decoded(const std::vector<std::string>& parts) {
  TelnetDecoder decoder;
  return Decoded(decoder, parts);
}

struct Case {
  const char* what;
  std::string arrived;
  std::string data;
};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"plain keys", "abc", "abc"},
      {"IAC IAC is FFh", "a" + Bytes({IAC, IAC}) + "b", "a\xff" "b"},
      {"IAC IAC twice", Bytes({IAC, IAC, IAC, IAC}), "\xff\xff"},
      {"the window size", "First" + Bytes({IAC, SB, 31, 0, 80, 0, 25, IAC, SE}) + " here",
       "First here"},
      {"a window 255 wide: IAC IAC inside the subnegotiation",
       "x" + Bytes({IAC, SB, 31, 0, IAC, IAC, 0, 25, IAC, SE}) + "y", "xy"},
      {"a terminal type", Bytes({IAC, SB, 24, 0}) + "ANSI" + Bytes({IAC, SE}) + "k", "k"},
      {"an empty subnegotiation", Bytes({IAC, SB, IAC, SE}) + "k", "k"},
      {"a subnegotiation cut short by another command",
       Bytes({IAC, SB, 31, 0, 80, IAC, WILL, 1}) + "k", "k"},
      {"a stray SE", Bytes({IAC, SE}) + "k", "k"},
      {"CR NUL is one CR", Bytes({'a', '\r', '\0', 'b'}), "a\rb"},
      {"CR LF is one CR", "a\r\nb", "a\rb"},
      {"CR CR NUL", Bytes({'\r', '\r', '\0'}), "\r\r"},
      {"CR and a key", "\rx", "\rx"},
      {"CR then a command then LF", Bytes({'\r', IAC, NOP, '\n'}), "\r\n"},
      {"a lone LF stays", "a\nb", "a\nb"},
      {"a lone NUL stays", Bytes({'a', '\0', 'b'}), Bytes({'a', '\0', 'b'})},
      {"an option of FFh", Bytes({IAC, DO, IAC}) + "k", "k"},
      {"IAC and a byte that is no command", Bytes({IAC, 'x'}) + "k", "k"},
  };
  // Every two-byte command: SE, NOP, DM, BRK, IP, AO, AYT, EC, EL, GA.
  for (int command = 240; command <= 249; ++command) {
    cases.push_back({"a two-byte command", Bytes({'a', IAC, static_cast<char>(command), 'b'}),
                     "ab"});
  }
  // Every negotiation, each with an option that looks like a key.
  for (char verb : {WILL, WONT, DO, DONT}) {
    cases.push_back({"a negotiation", Bytes({'a', IAC, verb, 'X', 'b'}), "ab"});
  }
  return cases;
}

TEST(TelnetStream, EveryCommandIsTakenOutWholeSplitAnywhereOrByteByByte) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decoded({c.arrived}), c.data);
    for (size_t split = 1; split < c.arrived.size(); ++split) {
      EXPECT_EQ(Decoded({c.arrived.substr(0, split), c.arrived.substr(split)}), c.data)
          << "split at " << split;
    }
    std::vector<std::string> singles;
    for (char byte : c.arrived) singles.emplace_back(1, byte);
    EXPECT_EQ(Decoded(singles), c.data) << "byte by byte";
  }
}

TEST(TelnetStream, ASubnegotiationThatNeverEndsIsBounded) {
  // A body of the bound's length still ends with IAC SE; one byte more and the body is broken:
  // what follows is the caller's keys again.
  const std::string open = Bytes({IAC, SB, 24});
  const std::string longest(kMaxSubnegotiation - 1, 'x');  // the option byte counts too
  EXPECT_EQ(Decoded({open + longest + Bytes({IAC, SE}) + "k"}), "k");
  TelnetDecoder decoder;
  EXPECT_EQ(Decoded(decoder, {open, longest, "x"}), "");
  EXPECT_EQ(Decoded(decoder, {"keys\r", std::string(1, '\0')}), "keys\r");
  // IAC IAC inside counts as one byte of the body.
  std::string doubled;
  for (size_t i = 0; i + 1 < kMaxSubnegotiation; ++i) doubled += Bytes({IAC, IAC});
  EXPECT_EQ(Decoded({open + doubled + Bytes({IAC, SE}) + "k"}), "k");
}

}  // namespace
}  // namespace tx::callerlink
