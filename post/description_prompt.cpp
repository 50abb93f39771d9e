/*
 * Prompts the caller for a description and settles what gets stored. AskDescription returns the
 * accepted line or nothing; ChooseDescription later trims it or puts in the fallback. In between,
 * GaveNoDescription lets the upload flow look for a text elsewhere.
 */
#include "post/description_prompt.h"

#include "callerlink/callerlink.h"

namespace tx::post {
namespace {

using callerlink::CarrierLost;
using callerlink::LineKeyResult;

constexpr uint8_t kEnter = 13;
// More characters than this make a description.
constexpr size_t kShortestRefused = 5;

constexpr std::string_view kWaitText = "\r\nPress ENTER to Add File Description\r\n";
constexpr std::string_view kBoxTop =
    "\r\n             \xDA\xC4\xC4\xC4\xC4      Please Enter Your File Description Here!     "
    "\xC4\xC4\xC4\xC4\xC4\xBF\r\n";
constexpr std::string_view kBoxInput = ":             ";
// What a description may end in that is not kept.
constexpr std::string_view kTrailingFill(" \0", 2);

}  // namespace

void WaitForEnter() {
  callerlink::SendToCaller(kWaitText);
  while (callerlink::ReadCallerKey() != kEnter && callerlink::SerialCarrier()) {
  }
}

std::string AskDescription() {
  if (!callerlink::Online) return {};
  // A true left from an earlier prompt would end this one after a single key.
  CarrierLost = false;
  std::string line, description;
  callerlink::SendToCaller(kBoxTop);
  callerlink::SendToCaller(kBoxInput);
  do {
    const uint8_t key = callerlink::ReadCallerKey();
    // Enter after five characters does not end the prompt; after six it does.
    if (callerlink::EditLineKey(line, key, kDescriptionLength) == LineKeyResult::Enter &&
        line.size() > kShortestRefused) {
      description = line;
      CarrierLost = true;  // the console's flag doubles as "accepted", ending the prompt
    }
  } while (!CarrierLost);
  // Needed because an accepted line also sets CarrierLost; a line accepted just as the carrier
  // went is dropped.
  if (!callerlink::SerialCarrier()) return {};
  return description;
}

bool GaveNoDescription(std::string_view typed) {
  return typed.find_last_not_of(kTrailingFill) == std::string_view::npos;
}

std::string ChooseDescription(std::string_view typed) {
  if (GaveNoDescription(typed)) return std::string(kDescriptionNotAvailable);
  // The test above rules out npos here.
  return std::string(typed.substr(0, typed.find_last_not_of(kTrailingFill) + 1));
}

}  // namespace tx::post
