// The transfer program's configuration as any file may hold it, rewritten with a new upload
// directory: the rewrite of the whole text, the same text fed in pieces, and the file rewritten
// on disk all equal a model of the rules (lines end at CR, a LF right after it belongs to the
// end, 1Ah ends the text, 255 characters a line, a "U" second character makes a "-U" line).
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "setup/transfer_config.h"

namespace tx::fuzz {

namespace {

constexpr std::string_view kUploadDirectory = "C:\\FILES\\UPLOADS\\";
constexpr size_t kLongestLine = 255;

std::string ModelRewrite(std::string_view text) {
  std::string out;
  size_t at = 0;
  while (true) {
    std::string line;
    while (at < text.size() && text[at] != '\r' && text[at] != '\x1A') {
      if (line.size() < kLongestLine) line += text[at];
      ++at;
    }
    out += (line.size() > 1 && line[1] == 'U' ? "-U" + std::string(kUploadDirectory) : line) + "\r\n";
    if (at >= text.size() || text[at] == '\x1A') break;
    ++at;  // the carriage return
    if (at < text.size() && text[at] == '\n') ++at;
    if (at >= text.size() || text[at] == '\x1A') break;
  }
  return out;
}

}  // namespace

void FuzzConfigRewrite(const uint8_t* data, size_t size) {
  if (size == 0) return;
  // The first byte chooses the pieces the text is fed in; the rest is the file.
  const size_t piece = 1 + data[0] % 64;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string expected = ModelRewrite(text);
  Require(setup::RewriteConfigText(text, kUploadDirectory) == expected,
          "the rewrite differs from the rules");

  setup::ConfigRewrite stream = setup::StartConfigRewrite(kUploadDirectory);
  std::string streamed;
  for (size_t at = 0; at < text.size(); at += piece) {
    setup::FeedConfigText(stream, text.substr(at, piece), streamed);
  }
  setup::FinishConfigText(stream, streamed);
  Require(streamed == expected, "the rewrite fed in pieces differs from the whole");

  const std::string path = (ScratchDirectory() / "BIXFER.CFG").string();
  WriteBytes(path, {data + 1, size - 1});
  bool found = false;
  Require(setup::RewriteConfigFile(path, kUploadDirectory, found) == 0 && found,
          "a readable configuration could not be rewritten");
  Bytes written = ReadBytes(path);
  Require(std::string(written.begin(), written.end()) == expected,
          "the file on disk differs from the rewrite");
}

}  // namespace tx::fuzz
