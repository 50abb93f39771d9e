// The node's activity log, HomePath + "ACTIVITY." + the node's three-digit extension.
//
// A text file of the board's; the post-processors only append to it, one entry per processed
// file, each line ending in carriage return and line feed. It is never created, truncated or
// read here: a log that cannot be opened (or written) loses that entry only; the database work
// already done for the file stays, and the entry's loss is noted on the local screen at row 21.
//
// Lines (exact, six leading blanks):
//   upload:   "      * File [NAME] UPLOADED via BiXfer into AREA NAME"
//             "      - Desc: DESCRIPTION"   ("Description Not Available" when none was given)
//   download: "      * File [NAME] downloaded from (Area N) via BiXfer (CPS = RATE)"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tx::bbsdb {

// "ACTIVITY." and the node's extension after `homePath`, used as a plain prefix.
std::string ActivityLogName(std::string_view homePath, uint8_t node);

std::vector<std::string> UploadActivityLines(std::string_view fileName, std::string_view areaName,
                                             std::string_view description);
std::string DownloadActivityLine(std::string_view fileName, uint16_t area,
                                 std::string_view cpsText);

// Appends `lines` to the activity log of `node` (under HomePath) and closes it. False when the
// log could not be opened or written; the note on row 21 says so.
bool AppendActivityLines(uint8_t node, std::span<const std::string> lines);

}  // namespace tx::bbsdb
