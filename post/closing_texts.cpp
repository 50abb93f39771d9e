/*
 * Sends the caller a bare line end, then each text behind a line end of its own, the conversion
 * text first.
 */
#include "post/closing_texts.h"

#include <string>

#include "callerlink/caller_console.h"

namespace tx::post {

void SendClosingTexts(std::string_view conversionText, std::string_view recordText) {
  using callerlink::kLineEnd;
  callerlink::SendToCaller(kLineEnd);
  callerlink::SendToCaller(std::string(kLineEnd) + std::string(conversionText));
  callerlink::SendToCaller(std::string(kLineEnd) + std::string(recordText));
}

}  // namespace tx::post
