// The upload set-up (TXSETUL): which file area receives the caller's uploads.
//
// Steps, after LoadCallerRecord (caller_record.h):
//   1. AskUploadArea: the prompt over the caller's line, "?" listing the areas he may choose,
//      until he enters an area of his level's uploadAreas or the carrier is lost.
//   2. The chosen area's areaPath is kept at once (reading other areas must not change it).
//   3. WriteUploadAreaFile: TARNX.nnn, the chosen area as 2 bytes, low byte first.
//   4. WriteAccessList: TXACCESS.nnn, for every area of accessAreas from 1 to areaCount its
//      areaPath as a line (also when empty), then each extra path longer than 1 character.
//   5. RewriteTransferConfig with the chosen areaPath.
// A path holding a byte 0 (a length byte reaching past its text) is never handed to the transfer
// program, which would end it there: such a path is left out of TXACCESS.nnn, and a chosen area
// whose areaPath holds one is no area chosen (below); standard error names each.
// When the carrier is lost before an answer was accepted, no area is chosen: TARNX.nnn holds
// kNoUploadArea (0, which the upload post-processor treats as no valid area, so it adds no file
// to any area) and the "-U" line names the current directory, as the download set-up does, so no
// upload lands in an area the caller did not choose.
// TARNX.nnn and TXACCESS.nnn lie in the current directory (nnn = NodeExtension) and are replaced
// whole. A failed read of FILEAREA.DAT or a failed write is an unguarded I/O failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tx::setup {

inline constexpr uint16_t kNoUploadArea = 0;
inline constexpr std::size_t kAreaAnswerLength = 5;
inline constexpr std::string_view kUploadAreaPrompt =
    " Save Upload's To Which Area (\"?\" For Choices)? ";
inline constexpr std::string_view kUploadSetupMissingConfig =
    "Can't find BIXFER Cfg file - aborting.";

// The answer's number: trailing blanks removed, then leading blanks skipped, an optional "+" or
// "-", then decimal digits or "$" and hexadecimal digits (either case), nothing after them.
// False when the answer is not of that form (`number` is then unchanged).
bool ConvertAreaAnswer(std::string_view answer, int32_t& number);

enum class AnswerEnd : uint8_t {
  Entered,      // Enter on an answer that converts to 1..areaCount
  Question,     // the answer is exactly "?"
  CarrierLost,  // the carrier went first
};
// One typed answer of at most 5 characters, with the caller console's key rule; `area` is its
// number when it ends Entered. Enter on an empty answer, on one that does not convert or on a
// number outside 1..areaCount is ignored. Nothing is sent when it ends (Enter is not echoed).
AnswerEnd ReadAreaAnswer(std::string& answer, uint16_t& area);

// "<a>) - <areaName>" for each area of uploadAreas: an odd area opens a row (a blank, the text
// padded to 41 characters), an even area closes it (the text and a line break).
void ListUploadAreas();

// The prompt until an area of uploadAreas is entered. False when the carrier was lost first.
bool AskUploadArea(uint16_t& area);

void WriteUploadAreaFile(uint16_t area);
void WriteAccessList();

// Steps 1 to 5.
void RunUploadSetup();

}  // namespace tx::setup
