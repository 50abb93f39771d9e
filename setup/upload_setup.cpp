/*
 * Takes the caller's choice of upload area and leaves it where the transfer program and later
 * steps find it. RunUploadSetup drives the work: AskUploadArea loops over prompt, typed answer and
 * listing, then the accepted number goes into the area file and its directory into the
 * configuration. Listing, access list and lookup share the one record frame::FileArea, which each
 * ReadFileAreaOrStop overwrites, so a value needed later must be copied out first.
 */
#include "setup/upload_setup.h"

#include <array>
#include <string>

#include "callerlink/caller_console.h"
#include "frame/board_files.h"
#include "frame/fatal_error.h"
#include "frame/node_environment.h"
#include "frame/program.h"
#include "platform/clock.h"
#include "platform/process_end.h"
#include "setup/download_setup.h"
#include "setup/file_replacement.h"
#include "setup/transfer_config.h"

namespace tx::setup {

namespace {

using callerlink::kLineEnd;
using callerlink::SendToCaller;

constexpr int kPromptPauseMs = 100;
constexpr std::size_t kListColumnWidth = 41;
constexpr std::size_t kShortestExtraPath = 2;

// Callers use frame::FileArea right after this without a check, so a failed read must not come
// back to them.
void ReadFileAreaOrStop(uint16_t area) {
  if (const int ioError = frame::ReadFileArea(area); ioError != 0) {
    platform::RuntimeError(ioError, "FILEAREA.DAT, area " + std::to_string(area));
  }
}

bool InAreaRange(int32_t number) {
  return number >= 1 && number <= frame::Makewild.areaCount;
}

void SendPrompt() {
  SendToCaller(kLineEnd);
  SendToCaller(std::string(kLineEnd) + std::string(kUploadAreaPrompt));
  platform::Delay(kPromptPauseMs);
}

// Takes the name from frame::FileArea, so `area` must be the record read last. Area 7 named
// "Games" gives "7) - Games", 10 characters, padded by 31 blanks.
std::string ListEntry(uint16_t area) {
  std::string text = std::to_string(area) + ") - " + frame::FileArea.areaName;
  if (area % 2 == 0) return text + std::string(kLineEnd);
  // Only ever lengthens: without the test, resize would cut a name that runs past the column.
  if (text.size() < kListColumnWidth) text.resize(kListColumnWidth, ' ');
  return " " + text;
}

void AppendLine(std::string& text, std::string_view line) {
  text += line;
  text += kLineEnd;
}

void TellOfZeroInPath(uint16_t area, std::string_view path, std::string_view outcome) {
  platform::TellSysop("FILEAREA.DAT, area " + std::to_string(area) + ": " +
                      frame::ShownPath(path) + ": " + std::string(frame::kZeroInPath) + "; " +
                      std::string(outcome));
}

}  // namespace

bool ConvertAreaAnswer(std::string_view answer, int32_t& number) {
  while (!answer.empty() && answer.back() == ' ') answer.remove_suffix(1);
  return frame::ConvertInteger(answer, number);
}

AnswerEnd ReadAreaAnswer(std::string& answer, uint16_t& area) {
  answer.clear();
  for (;;) {
    const uint8_t key = callerlink::ReadCallerKey();
    const callerlink::LineKeyResult result =
        callerlink::EditLineKey(answer, key, kAreaAnswerLength);
    // Tested after each edit, so "?" acts without Enter, but only as the whole answer: "1?" is no
    // question.
    if (result == callerlink::LineKeyResult::Edited && answer == "?") return AnswerEnd::Question;
    int32_t number = 0;
    if (result == callerlink::LineKeyResult::Enter && ConvertAreaAnswer(answer, number) &&
        InAreaRange(number)) {
      // The range test has to come before this cast: 99999 would narrow to 34463 and could pass
      // for an area.
      area = static_cast<uint16_t>(number);
      return AnswerEnd::Entered;
    }
    // Tested last, so a key that completes the answer still counts when the carrier has just gone.
    if (callerlink::CarrierLost) return AnswerEnd::CarrierLost;
  }
}

void ListUploadAreas() {
  for (uint32_t area = 1; area <= frame::Makewild.areaCount; ++area) {
    const auto a = static_cast<uint16_t>(area);
    if (!frame::AreaInSet(frame::SecLevel.uploadAreas, a)) continue;
    ReadFileAreaOrStop(a);
    SendToCaller(ListEntry(a));
  }
}

bool AskUploadArea(uint16_t& area) {
  for (;;) {
    SendPrompt();
    std::string answer;
    uint16_t entered = 0;
    const AnswerEnd end = ReadAreaAnswer(answer, entered);
    // An existing area outside the caller's set passes neither this test nor the next, so the
    // prompt is sent again.
    if (end == AnswerEnd::Entered && frame::AreaInSet(frame::SecLevel.uploadAreas, entered)) {
      area = entered;
      return true;
    }
    if (end == AnswerEnd::Question) {
      SendToCaller(kLineEnd);
      ListUploadAreas();
    }
    // Also catches a carrier lost during the listing. `area` is left untouched, which lets
    // RunUploadSetup keep its kNoUploadArea.
    if (callerlink::CarrierLost) return false;
  }
}

void WriteUploadAreaFile(uint16_t area) {
  // Area 300 (0x012C) becomes the bytes 2C 01. The length is passed along because either byte may
  // be 0.
  const std::array<char, 2> bytes{static_cast<char>(area & 0xFF), static_cast<char>(area >> 8)};
  ReplaceFileOrStop("TARNX." + frame::NodeExtension(), {bytes.data(), bytes.size()});
}

void WriteAccessList() {
  std::string text;
  // The counter is wider than an area number: a 16-bit one would wrap to 0 after 65535 and never
  // pass such a count.
  for (uint32_t area = 1; area <= frame::Makewild.areaCount; ++area) {
    const auto a = static_cast<uint16_t>(area);
    if (!frame::AreaInSet(frame::SecLevel.accessAreas, a)) continue;
    ReadFileAreaOrStop(a);
    const frame::FileAreaRecord& record = frame::FileArea;
    for (const std::string* path :
         {&record.areaPath, &record.extraPath1, &record.extraPath2, &record.extraPath3}) {
      // Compares addresses, not text, so areaPath alone is exempt from the length test even when
      // an extra path reads the same.
      if (path != &record.areaPath && path->size() < kShortestExtraPath) continue;
      // The transfer program would end the path at the 0, at another directory than the area's.
      if (frame::HoldsZero(*path)) {
        TellOfZeroInPath(a, *path, "left out of TXACCESS." + frame::NodeExtension());
      } else {
        AppendLine(text, *path);
      }
    }
  }
  ReplaceFileOrStop("TXACCESS." + frame::NodeExtension(), text);
}

void RunUploadSetup() {
  uint16_t area = kNoUploadArea;
  std::string uploadDirectory = CurrentUploadDirectory();
  if (AskUploadArea(area)) {
    // Read again because a listing may have left another area's record in frame::FileArea.
    ReadFileAreaOrStop(area);
    if (frame::HoldsZero(frame::FileArea.areaPath)) {
      // Uploads go where they would on a lost carrier: into no area.
      TellOfZeroInPath(area, frame::FileArea.areaPath, "no upload area is chosen");
      area = kNoUploadArea;
    } else {
      // A copy, since WriteAccessList reads further areas into the same record before the
      // configuration is rewritten.
      uploadDirectory = frame::FileArea.areaPath;
    }
  }
  WriteUploadAreaFile(area);
  WriteAccessList();
  RewriteTransferConfig(frame::TransferConfigPath, uploadDirectory, kUploadSetupMissingConfig);
}

}  // namespace tx::setup
