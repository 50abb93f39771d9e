/*
 * Rewrites a configuration file by streaming it through a small state machine, one character at a
 * time, into a new file that then takes the old one's place. RewriteTransferConfig calls
 * RewriteConfigFile, which opens the old file and hands it to RewriteOpenFile; CopyRewritten there
 * passes each chunk through FeedConfigText and writes out what comes back. The ConfigRewrite
 * carries the unfinished line and the line-end state from one chunk to the next, so a chunk
 * boundary may fall anywhere. A rewrite is started, fed in file order and then finished once.
 * RewriteConfigText runs the same machine over text in memory.
 */
#include "setup/transfer_config.h"

#include <array>
#include <cstdint>
#include <string>

#include "frame/fatal_error.h"
#include "frame/program.h"
#include "platform/dos_error.h"
#include "platform/files.h"
#include "platform/process_end.h"
#include "setup/file_replacement.h"

namespace tx::setup {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfText = '\x1A';
constexpr std::size_t kChunkSize = 8192;

// The size test comes first, so an empty or one-character line is never indexed past its end.
bool IsUploadDirectoryLine(std::string_view line) { return line.size() >= 2 && line[1] == 'U'; }

// The whole old line gives way, not just its directory: with "C:\BOARD\" as the new one,
// "/UD:\OLD" becomes "-UC:\BOARD\".
void WriteLine(ConfigRewrite& rewrite, std::string& out) {
  if (IsUploadDirectoryLine(rewrite.line)) {
    out += "-U";
    out += rewrite.uploadDirectory;
  } else {
    out += rewrite.line;
  }
  out += "\r\n";
  rewrite.line.clear();
  rewrite.lineOpen = false;
}

void FeedCharacter(ConfigRewrite& rewrite, char c, std::string& out) {
  // WriteLine has already put out its own line feed, so the one after a carriage return is dropped
  // before it can open a line: "A\r\n" gives one line, not two.
  const bool lineFeedOfLineEnd = rewrite.afterLineEnd && c == kLineFeed;
  rewrite.afterLineEnd = false;
  if (lineFeedOfLineEnd) return;
  if (c == kEndOfText) {
    FinishConfigText(rewrite, out);
    return;
  }
  // Set before the carriage return is tested, so an empty line counts too: "A\r\rB" gives "A", an
  // empty line and "B".
  rewrite.lineOpen = true;
  if (c == kCarriageReturn) {
    WriteLine(rewrite, out);
    // Past the limit characters are skipped, but a carriage return still ends the line.
    rewrite.afterLineEnd = true;
  } else if (rewrite.line.size() < kMaxConfigLineLength) {
    rewrite.line += c;
  }
}

// Reads the open old file and writes its rewrite into the replacement.
int CopyRewritten(platform::FileHandle old, ConfigRewrite& rewrite,
                  FileReplacement& replacement) {
  std::array<uint8_t, kChunkSize> chunk;
  std::string out;
  for (;;) {
    uint32_t got = 0;
    if (int error = platform::ReadFile(old, chunk, got)) return platform::IoErrorFromDos(error);
    // After a 1Ah one more chunk may be read, but nothing of it is used.
    if (got == 0 || rewrite.textEnded) break;
    FeedConfigText(rewrite, {reinterpret_cast<const char*>(chunk.data()), got}, out);
    if (int ioError = WriteReplacement(replacement, out)) return ioError;
    // FeedConfigText appends, so without this the chunk just written would go out again.
    out.clear();
  }
  FinishConfigText(rewrite, out);
  return WriteReplacement(replacement, out);
}

// Writes the rewrite of the open old file into a replacement and puts it in the old one's
// place; the old file is closed before, so nothing is left to fail once the new text is in.
int RewriteOpenFile(std::string_view path, platform::FileHandle old,
                    std::string_view uploadDirectory) {
  FileReplacement replacement;
  ConfigRewrite rewrite = StartConfigRewrite(uploadDirectory);
  int ioError = BeginReplacement(path, replacement);
  if (ioError == 0) ioError = CopyRewritten(old, rewrite, replacement);
  const int closeError = platform::CloseFile(old);
  // The first error is the one reported; a failed close counts only when the copy succeeded.
  if (ioError == 0 && closeError != platform::kDosOk) {
    ioError = platform::IoErrorFromDos(closeError);
  }
  if (ioError == 0) ioError = CompleteReplacement(replacement);
  if (ioError != 0) AbandonReplacement(replacement);
  return ioError;
}

}  // namespace

ConfigRewrite StartConfigRewrite(std::string_view uploadDirectory) {
  ConfigRewrite rewrite;
  rewrite.uploadDirectory = uploadDirectory;
  return rewrite;
}

void FeedConfigText(ConfigRewrite& rewrite, std::string_view text, std::string& out) {
  for (char c : text) {
    // Tested per character, since a 1Ah may stand in the middle of a piece.
    if (rewrite.textEnded) return;
    FeedCharacter(rewrite, c, out);
  }
}

void FinishConfigText(ConfigRewrite& rewrite, std::string& out) {
  if (rewrite.textEnded) return;
  // A last line without a carriage return is still written; after "A\r\n" no line is open and
  // nothing is added.
  if (rewrite.lineOpen) WriteLine(rewrite, out);
  rewrite.textEnded = true;
}

std::string RewriteConfigText(std::string_view text, std::string_view uploadDirectory) {
  ConfigRewrite rewrite = StartConfigRewrite(uploadDirectory);
  std::string out;
  FeedConfigText(rewrite, text, out);
  FinishConfigText(rewrite, out);
  return out;
}

int RewriteConfigFile(std::string_view path, std::string_view uploadDirectory, bool& found) {
  found = false;
  if (path.size() > frame::kTransferConfigPathLength) return 0;
  platform::FileHandle old = platform::kNoHandle;
  if (platform::OpenFile(path, platform::OpenMode::ReadOnlyDenyNone, old) != platform::kDosOk) {
    return 0;
  }
  found = true;
  return RewriteOpenFile(path, old, uploadDirectory);
}

void RewriteTransferConfig(std::string_view path, std::string_view uploadDirectory,
                           std::string_view missingMessage) {
  bool found = false;
  const int ioError = RewriteConfigFile(path, uploadDirectory, found);
  // Tested before ioError, which is 0 when the file was not opened.
  if (!found) {
    if (path.size() > frame::kTransferConfigPathLength) {
      platform::TellSysop(std::string(path) + ": a path longer than " +
                          std::to_string(frame::kTransferConfigPathLength) +
                          " characters is not taken");
    } else {
      // RewriteConfigFile does not hand back the open's own error, so a fixed code is passed.
      frame::TellFileTrouble(path, platform::OpenMode::ReadOnlyDenyNone,
                             platform::kDosFileNotFound);
    }
    frame::FatalError(missingMessage, frame::StopKind::MissingFile);
  }
  if (ioError != 0) StopReplacing(path, ioError);
}

}  // namespace tx::setup
