// The transfer program's configuration file and the rewrite of its upload-directory line.
//
// The file is text read as the transfer program reads it:
//   1. a line ends at a carriage return; a line feed right after it belongs to the line end, a
//      line feed anywhere else is a character of the line;
//   2. the text ends at the end of the file or at the first 1Ah;
//   3. a line keeps its first 255 characters; the rest of a longer line is skipped;
//   4. at least one line is read, so an empty file is one empty line.
// An upload-directory line is one whose second character is a capital "U" ("-U", "/U", " U"; a
// lower-case u is not one). Every such line becomes "-U" followed directly by the new upload
// directory; every other line is written back as read; each line is followed by carriage return
// and line feed. No "-U" line is added when there is none. The file may hold any number of
// lines: it is rewritten as it is read, so none is lost.
//
// The old file is never rewritten in place: the new text replaces it whole (file_replacement.h),
// so a failure at any point leaves the old file byte for byte and no new file behind.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tx::setup {

inline constexpr std::size_t kMaxConfigLineLength = 255;

// The rewrite as a stream: text goes in in pieces of any size, the rewritten text comes out.
struct ConfigRewrite {
  std::string uploadDirectory;
  std::string line;           // the line being read, at most kMaxConfigLineLength characters
  bool lineOpen = true;       // a line has begun that is not yet written out
  bool afterLineEnd = false;  // the last character ended a line (a line feed now belongs to it)
  bool textEnded = false;     // a 1Ah was read: nothing after it counts
};

ConfigRewrite StartConfigRewrite(std::string_view uploadDirectory);
// Appends to `out` the lines of `text` completed so far.
void FeedConfigText(ConfigRewrite& rewrite, std::string_view text, std::string& out);
// The end of the file: the last line, if one is open.
void FinishConfigText(ConfigRewrite& rewrite, std::string& out);
// The whole rewrite of a text held in memory.
std::string RewriteConfigText(std::string_view text, std::string_view uploadDirectory);

// Rewrites the file `path` with `uploadDirectory`. Answers 0, or the I/O error number of the
// step that failed (the old file then stays as it was). `found` is false, with nothing done,
// when the file cannot be opened for reading or its path is longer than the set-up programs
// take (frame::kTransferConfigPathLength).
int RewriteConfigFile(std::string_view path, std::string_view uploadDirectory, bool& found);

// RewriteConfigFile as the set-up programs run it: a file not found ends the program through
// FatalError with `missingMessage`; a failed step is an unguarded I/O failure.
void RewriteTransferConfig(std::string_view path, std::string_view uploadDirectory,
                           std::string_view missingMessage);

}  // namespace tx::setup
