/*
 * Keeps the account of a mass upload in one UploadReport that the functions here share. The
 * outcome functions raise the counters and return a line; the caller passes that line to
 * ReportLine, which sends it to the open log or, in a dry run, to standard output or the kept
 * list. A real run therefore needs OpenUploadLog before its first line. At the end the counters
 * are turned into summary lines or one JSON object, which read the report without changing it.
 */
#include "tools/txboard/upload_report.h"

#include <iostream>

#include "platform/dos_error.h"
#include "platform/host.h"
#include "tools/output_format.h"

namespace tx::txboard {
namespace {

// Indexed by the value of SkipReason, so the order must follow the enum, and a new reason needs a
// text here and a higher kSkipReasons. The texts also serve as keys in the JSON summary, so
// rewording one changes that output.
constexpr std::array<std::string_view, kSkipReasons> kSkipReasonTexts = {
    "not a plain file",
    "name longer than 12 characters",
    "not a DOS 8.3 name",
    "a different file of this name is in the area's directory",
    "could not be copied into the area's directory",
};

// The comparison is exact, case included: name "A.ZIP" with entry "a.zip" gives "A.ZIP (a.zip)",
// while equal names give just "A.ZIP".
std::string Named(std::string_view name, std::string_view entry) {
  std::string text(name);
  if (entry != name) text += " (" + std::string(entry) + ")";
  return text;
}

}  // namespace

std::string_view SkipReasonText(SkipReason reason) {
  return kSkipReasonTexts[static_cast<std::size_t>(reason)];
}

int OpenUploadLog(UploadReport& report, std::string_view path) {
  int dosError = platform::OpenFile(path, platform::OpenMode::ReadWriteDenyNone, report.log);
  // Creating is tried only after the open reports a missing file, so an existing log is not
  // replaced. Other errors, such as a missing directory, go back to the caller.
  if (dosError == platform::kDosFileNotFound) dosError = platform::CreateFile(path, report.log);
  if (dosError != platform::kDosOk) return dosError;
  uint32_t end = 0;
  // A newly opened file is positioned at its start; without this seek the new lines would
  // overwrite the old ones. If it fails, the log is closed again, so an error leaves no open
  // handle in the report.
  dosError = platform::SeekFileEnd(report.log, end);
  if (dosError != platform::kDosOk) CloseUploadLog(report);
  return dosError;
}

bool ReportLine(UploadReport& report, std::string_view line) {
  if (report.dryRun) {
    // The kept lines come out in WriteJsonSummary. Printing them here would put plain text in
    // front of the JSON document on standard output.
    if (report.json) {
      report.dryRunLines.emplace_back(line);
    } else {
      std::cout << line << "\n";
    }
    return true;
  }
  // Line and line end go out in a single write.
  const std::string text = std::string(line) + "\n";
  uint32_t written = 0;
  const int dosError = platform::WriteFile(
      report.log, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, written);
  // The length is compared too, because DOS reports a full disk as a successful write of fewer
  // bytes.
  return dosError == platform::kDosOk && written == text.size();
}

void CloseUploadLog(UploadReport& report) {
  // Resetting the handle after closing makes a second call harmless, as is a call when no log was
  // opened.
  if (report.log == platform::kNoHandle) return;
  platform::CloseFile(report.log);
  report.log = platform::kNoHandle;
}

void ShowProgress(UploadReport& report, std::string_view entry) {
  if (!report.progress) return;
  if (entry.empty()) {
    // The carriage return goes back to the start of the line and the escape sequence erases to its
    // end, so a short entry leaves no remains of a longer one.
    std::cerr << "\r\033[K" << std::flush;
    return;
  }
  // Both figures come from the caller: nothing here raises counts.entries or sets total.
  std::cerr << "\r\033[K" << report.counts.entries << " of " << report.total << ": " << entry
            << std::flush;
}

// Counts as it builds, so it must be called once per file. A file that failed the scan counts as
// added and as failed. Example: "added A.ZIP (a.zip), 1200 bytes, failed the scan: Tools".
std::string AddedLine(UploadReport& report, std::string_view name, std::string_view entry,
                      int32_t size, bool failedScan, std::string_view description) {
  ++report.counts.added;
  if (failedScan) ++report.counts.failedScan;
  std::string line = (report.dryRun ? "would add " : "added ") + Named(name, entry) + ", " +
                     std::to_string(size) + " bytes";
  if (failedScan) line += ", failed the scan";
  if (!description.empty()) line += ": " + std::string(description);
  return line;
}

std::string AlreadyThereLine(UploadReport& report, std::string_view name, std::string_view entry,
                             uint16_t area, std::string_view areaName) {
  ++report.counts.alreadyThere;
  std::string line = "already there " + Named(name, entry) + ": in area " + std::to_string(area);
  if (!areaName.empty()) line += ", " + std::string(areaName);
  return line;
}

// Both counters rise together, so the figures per reason add up to the skipped total.
std::string SkippedLine(UploadReport& report, std::string_view entry, SkipReason reason) {
  ++report.counts.skipped;
  ++report.counts.skippedFor[static_cast<std::size_t>(reason)];
  return "skipped " + std::string(entry) + ": " + std::string(SkipReasonText(reason));
}

std::vector<std::string> SummaryLines(const UploadReport& report) {
  const UploadCounts& counts = report.counts;
  std::vector<std::string> lines = {
      "entries: " + std::to_string(counts.entries),
      (report.dryRun ? "would add: " : "added: ") + std::to_string(counts.added),
      "failed the scan: " + std::to_string(counts.failedScan),
      "already there: " + std::to_string(counts.alreadyThere),
      "skipped: " + std::to_string(counts.skipped),
  };
  for (std::size_t reason = 0; reason < kSkipReasons; ++reason) {
    // Reasons that did not occur are left out, so the number of lines varies from five to ten.
    if (counts.skippedFor[reason] == 0) continue;
    lines.push_back("skipped, " + std::string(kSkipReasonTexts[reason]) + ": " +
                    std::to_string(counts.skippedFor[reason]));
  }
  return lines;
}

void WriteJsonSummary(const UploadReport& report, std::string_view stopped, std::ostream& out) {
  const UploadCounts& counts = report.counts;
  tools::JsonWriter json{&out, {}, false};
  tools::JsonBeginObject(json);
  tools::JsonKey(json, "dryRun");
  tools::JsonBool(json, report.dryRun);
  // The array fixes the order of the keys, which is that of the text summary.
  const std::pair<const char*, int> figures[] = {
      {"entries", counts.entries},           {"added", counts.added},
      {"failedScan", counts.failedScan},     {"alreadyThere", counts.alreadyThere},
      {"skipped", counts.skipped},
  };
  for (const auto& [name, value] : figures) {
    tools::JsonKey(json, name);
    tools::JsonNumber(json, value);
  }
  tools::JsonKey(json, "skippedFor");
  tools::JsonBeginObject(json);
  for (std::size_t reason = 0; reason < kSkipReasons; ++reason) {
    if (counts.skippedFor[reason] == 0) continue;
    tools::JsonKey(json, kSkipReasonTexts[reason]);
    tools::JsonNumber(json, counts.skippedFor[reason]);
  }
  tools::JsonEndObject(json);
  if (!stopped.empty()) {
    tools::JsonKey(json, "stopped");
    tools::JsonText(json, tools::RecordText(stopped));
  }
  // A dry run gets this key even when no line was kept, as an empty array. The list is filled only
  // if report.json was set before the lines were reported.
  if (report.dryRun) {
    tools::JsonKey(json, "lines");
    tools::JsonBeginArray(json);
    for (const std::string& line : report.dryRunLines) tools::JsonText(json, tools::RecordText(line));
    tools::JsonEndArray(json);
  }
  tools::JsonEndObject(json);  // the document's last object ends its line
}

}  // namespace tx::txboard
