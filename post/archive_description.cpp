/*
 * Decides whether an uploaded archive may supply a missing description, and turns DIZ bytes into
 * one. No archive is opened here: ArchivesReadable comes from the reader the build links, and
 * ArchiveDescription there passes its bytes to DescriptionFromDiz.
 */
#include "post/archive_description.h"

#include <algorithm>

#include "platform/environment.h"
#include "post/description_prompt.h"

namespace tx::post {
namespace {

constexpr char kDosEndOfFile = '\x1A';

std::string Trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

}  // namespace

bool FileIdDizWanted() {
  std::string value;
  if (!platform::Setting("TX_FILE_ID_DIZ", value) || value != "1") return false;
  if (ArchivesReadable()) return true;
  platform::WarnSetting("TX_FILE_ID_DIZ",
                        "not built in (TX was built without the archive library); uploads without "
                        "a description get \"Description Not Available\"");
  return false;
}

std::string DescriptionFromDiz(std::string_view diz) {
  // Cut before the search for a byte 0, so zeros after the 1Ah do not reject the text.
  diz = diz.substr(0, diz.find(kDosEndOfFile));
  if (diz.find('\0') != std::string_view::npos) return {};
  for (size_t start = 0; start < diz.size();) {
    const size_t end = std::min(diz.find_first_of("\r\n", start), diz.size());
    std::string line;
    for (char c : diz.substr(start, end - start)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte != 0x7F) line += c;
    }
    line = Trimmed(line);
    if (!line.empty()) return line.substr(0, kDescriptionLength);
    // Between CR and LF this leaves an empty piece, passed over like a blank line.
    start = end + 1;
  }
  return {};
}

}  // namespace tx::post
