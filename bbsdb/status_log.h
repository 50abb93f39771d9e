// The transfer program's status log, STATUS.LOG: one line per transferred file.
//
// Columns read (from 1; every other column is ignored):
//   1        direction letter, stripped of codes <= 32 at both ends: "H" a file the board
//            received (upload), "h" a file it sent (download); anything else is skipped.
//   20..23   rate in characters per second, as text, stripped the same way.
//   51..178  the file's path, up to the first blank; a path with no blank after it runs to the
//            end of the line.
// A line is read into at most 255 characters; the rest of a longer line is skipped. Lines end in
// carriage return and line feed (a bare line feed or carriage return ends one too).
//
// The file name is the path's last component (after the last ":", "\", "/" or byte 0, at most
// 64 characters), upper-cased; "." and ".." give an empty name, so a caller never finds a
// directory through it. The upload post-processor keeps its first 12 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tx::bbsdb {

struct StatusLogEntry {
  std::string direction;  // 0 or 1 character
  std::string cpsText;    // 0 to 4 characters
  std::string filePath;   // 0 to 128 characters
  std::string fileName;   // upper-cased last component of filePath
};

// How much of a file name a post-processor keeps.
enum class StatusNameForm : uint8_t { CutTo12, Whole };

inline constexpr std::string_view kUploadDirection = "H";
inline constexpr std::string_view kDownloadDirection = "h";

// Parses one line (already without its line end, at most 255 characters).
StatusLogEntry ParseStatusLine(std::string_view line, StatusNameForm form);

// Opens the log for reading; ends the program through FatalError with
// "Can't find STATUS.LOG - aborting. " when it cannot be opened or is no plain file (a
// directory, a FIFO, a device).
void OpenStatusLog(std::string_view path, StatusNameForm form);
// Reads and parses the next line; at the end of the file the empty line. A failed read ends the
// program as an unguarded I/O failure.
StatusLogEntry ReadStatusEntry();
// True when no line is left.
bool StatusLogAtEnd();
void CloseStatusLog();
// Erases the plain file STATUS.LOG of the current directory when there is one (a symbolic link
// of that name is removed as a link; a directory, FIFO or device is left); a failed erase
// clears the screen and shows "ERROR - Could not erase STATUS.LOG" on row 20.
void EraseStatusLog();

}  // namespace tx::bbsdb
