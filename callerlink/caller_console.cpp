#include "callerlink/caller_console.h"

#include "callerlink/serial_driver.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace tx::callerlink {

bool Online = false;
bool CarrierLost = false;

namespace {

SendRule sendRule = SendRule::PostProcessor;

constexpr size_t kMaxTextLength = 255;

// The whole text fits into the transmit ring now.
bool Fits(std::string_view text) { return static_cast<int>(text.size()) < SerialTxFree(); }

void QueueAndEcho(std::string_view text) {
  SerialSendString(text);
  platform::EchoLocal(text);
}

// A pass that found nothing to do pauses briefly, so waiting on a slow caller costs no CPU.
void IdlePause() { platform::Delay(1); }

void SendAsPostProcessor(std::string_view text) {
  bool sent = false;
  do {
    if (SerialCarrier() && Online) {
      if (Fits(text)) {
        QueueAndEcho(text);
        sent = true;
      } else {
        IdlePause();
      }
    } else {
      CarrierLost = true;
    }
  } while (!sent && SerialCarrier());
  // Unsent means the carrier went, also when it went while the text waited for room.
  if (!sent) CarrierLost = true;
}

void SendAsSetUp(std::string_view text) {
  bool sent = false;
  do {
    if (!SerialCarrier()) CarrierLost = true;
    if (Fits(text)) {
      QueueAndEcho(text);
      sent = true;
    } else if (!CarrierLost) {
      IdlePause();
    }
  } while (!sent && !CarrierLost);
}

// A local key; an extended key (0 and its scan code) reads as 0.
uint8_t ReadLocalKey() {
  uint8_t key = platform::ReadKey();
  if (key == 0) platform::ReadKey();
  return key;
}

bool IsEraseKey(uint8_t key) { return key == 8 || key == 28 || key == 127; }
bool IsPrintableKey(uint8_t key) { return key >= 29 && key <= 126; }

}  // namespace

void UseSendRule(SendRule rule) { sendRule = rule; }

void SendToCaller(std::string_view text) {
  text = text.substr(0, kMaxTextLength);
  if (sendRule == SendRule::PostProcessor) {
    SendAsPostProcessor(text);
  } else {
    SendAsSetUp(text);
  }
}

uint8_t ReadCallerKey() {
  uint8_t key = 0;
  do {
    if (!SerialRxEmpty()) {
      if (SerialCarrier()) {
        key = SerialReadByte();
      } else {
        CarrierLost = true;
      }
    } else if (platform::KeyPressed()) {
      key = ReadLocalKey();
    } else if (SerialCarrier()) {
      IdlePause();
    }
    if (key == 0 && !SerialCarrier()) CarrierLost = true;
  } while (key == 0 && !CarrierLost);
  return key;
}

LineKeyResult EditLineKey(std::string& line, uint8_t key, size_t maxLength) {
  if (IsEraseKey(key)) {
    if (!line.empty()) {
      SendToCaller(kEraseSequence);
      line.pop_back();
    }
    return LineKeyResult::Edited;
  }
  if (IsPrintableKey(key)) {
    if (line.size() < maxLength) {
      const char ch = static_cast<char>(key);
      SendToCaller(std::string_view(&ch, 1));
      line.push_back(ch);
    }
    return LineKeyResult::Edited;
  }
  return key == 13 ? LineKeyResult::Enter : LineKeyResult::Control;
}

}  // namespace tx::callerlink
