// The caller console: texts to the caller and the local screen, keys from either side.
//
// It polls the serial driver; there are no timers. Keys are single CP437 bytes, never translated;
// a 0 byte is no key. After a lost carrier SendToCaller returns at once and ReadCallerKey returns
// 0, so every prompt loop that tests CarrierLost ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tx::callerlink {

// Set when the port opened with status 0; never cleared.
extern bool Online;
// Set by SendToCaller and ReadCallerKey when they find the carrier missing.
extern bool CarrierLost;

inline constexpr std::string_view kLineEnd = "\r\n";
// Rubs out the last character on the caller's screen.
inline constexpr std::string_view kEraseSequence = "\b \b";

// How SendToCaller treats a text it cannot send to a caller.
enum class SendRule : uint8_t {
  // TXPOSTUL, TXPOSTDL: without port or carrier nothing is sent and nothing is shown locally.
  PostProcessor,
  // TXSETUL, TXSETDL: the text is shown locally whenever it fits into the transmit ring.
  SetUp,
};
// The program's rule, chosen once at start-up (PostProcessor until then).
void UseSendRule(SendRule rule);

// Queues the text (at most 255 characters; longer texts are cut) for the caller once the whole of
// it fits into the transmit ring, and echoes it locally; returns without sending when the carrier
// is gone. A text is never split.
void SendToCaller(std::string_view text);

// The next key from the caller or the local keyboard (an extended local key is ignored); 0 when
// the carrier is gone, CarrierLost then being true. Waits as long as the caller stays.
uint8_t ReadCallerKey();

enum class LineKeyResult : uint8_t { Enter, Control, Edited };

// The key rule of a typed answer of at most `maxLength` characters:
//   8, 28, 127  erase the last character (the caller sees the erase sequence); nothing on an
//               empty line
//   29..126     appended and echoed while the line is shorter than maxLength, else ignored
//   13          Enter; the prompt decides whether the line is acceptable
//   any other   Control; the line is unchanged
LineKeyResult EditLineKey(std::string& line, uint8_t key, size_t maxLength);

}  // namespace tx::callerlink
