// The account of a mass upload: a line per directory entry, the summary at the end, progress
// while a sysop watches.
//
// Lines (NAME the board's name, ENTRY the directory's name when it differs, in parentheses):
//   added NAME (ENTRY), SIZE bytes, failed the scan: DESCRIPTION
//       ", failed the scan" only for a file the scan batch failed, ": DESCRIPTION" only when it
//       has one; "would add" in a dry run
//   already there NAME (ENTRY): in area N, AREA NAME
//   skipped ENTRY: REASON
// The lines go to the log file as they happen, so a run that is stopped leaves its account up
// to that entry; a dry run writes no file and prints them on standard output (or keeps them for
// the JSON summary). The summary (SummaryLines, WriteJsonSummary) closes the log and goes to
// standard output. Progress ("N of M: ENTRY") is
// rewritten in place on standard error, only while that is a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace tx::txboard {

enum class SkipReason : uint8_t {
  NotPlainFile, TooLong, NotDosName, OtherFileInArea, NotCopied
};
inline constexpr std::size_t kSkipReasons = 5;
std::string_view SkipReasonText(SkipReason reason);

struct UploadCounts {
  int entries = 0;
  int added = 0;
  int failedScan = 0;  // of the added
  int alreadyThere = 0;
  int skipped = 0;
  std::array<int, kSkipReasons> skippedFor{};
};

struct UploadReport {
  bool dryRun = false;
  bool json = false;  // a dry run's lines are kept for the JSON summary instead of printed
  std::vector<std::string> dryRunLines;
  int total = 0;  // entries of the directory, for the progress
  bool progress = false;
  platform::FileHandle log = platform::kNoHandle;
  UploadCounts counts;
};

// Opens the log at `path` for appending, creating it when missing; 0 or the DOS error.
int OpenUploadLog(UploadReport& report, std::string_view path);
// Writes `line` to the log (standard output in a dry run); false when the log cannot take it.
bool ReportLine(UploadReport& report, std::string_view line);
void CloseUploadLog(UploadReport& report);

// The entry being looked at, on a watching terminal; an empty `entry` clears the line.
void ShowProgress(UploadReport& report, std::string_view entry);

// The lines of the three outcomes; each also counts in `report.counts`.
std::string AddedLine(UploadReport& report, std::string_view name, std::string_view entry,
                      int32_t size, bool failedScan, std::string_view description);
std::string AlreadyThereLine(UploadReport& report, std::string_view name, std::string_view entry,
                             uint16_t area, std::string_view areaName);
std::string SkippedLine(UploadReport& report, std::string_view entry, SkipReason reason);

// "entries: N", "added: N" ("would add: N" in a dry run), "failed the scan: N",
// "already there: N", "skipped: N", then "skipped, REASON: N" for each reason that occurred.
std::vector<std::string> SummaryLines(const UploadReport& report);
// The same as one JSON object: {"dryRun", "entries", "added", "failedScan", "alreadyThere",
// "skipped", "skippedFor": {REASON: N, ...}}, then "stopped" with the stop's message when the
// run was stopped, and a dry run's "lines".
void WriteJsonSummary(const UploadReport& report, std::string_view stopped, std::ostream& out);

}  // namespace tx::txboard
