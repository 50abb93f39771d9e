// The caller's description of one uploaded file.
//
// Texts sent to the caller (and shown locally) for each file:
//   the wait     "\r\nPress ENTER to Add File Description\r\n"
//   the box      "\r\n", 13 blanks, 0xDA, four 0xC4, "      Please Enter Your File Description
//                Here!     ", five 0xC4, 0xBF, "\r\n"; then ":" and 13 blanks
//   typing       each accepted key echoed; "\b \b" for each erased character (EditLineKey)
// A description holds at most 60 characters; Enter accepts it only after more than 5. Without a
// serial connection nothing is sent and no key is read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tx::post {

inline constexpr std::string_view kDescriptionNotAvailable = "Description Not Available";
inline constexpr size_t kDescriptionLength = 60;

// Sends the wait text, then reads keys until Enter or until the carrier is missing.
void WaitForEnter();

// The description prompt: the line the caller accepted, or empty when none was given (no serial
// connection, or the carrier went before or during the prompt). CarrierLost is cleared when the
// prompt starts and true when it ends.
std::string AskDescription();

// `typed` holds nothing but blanks and bytes 0 (or nothing at all): no description was given.
bool GaveNoDescription(std::string_view typed);

// What is stored and logged for the file: `typed` without its trailing blanks and bytes 0, or
// "Description Not Available" when no description was given. The one place of that fallback.
std::string ChooseDescription(std::string_view typed);

}  // namespace tx::post
