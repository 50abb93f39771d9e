// An uploaded file of any bytes read for its FILE_ID.DIZ: whatever the archive holds, the read
// ends, within its bounds, with no description or a description fit for the record (at most 60
// characters, no control character).
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "post/archive_description.h"
#include "post/description_prompt.h"

namespace tx::fuzz {

void FuzzUploadArchive(const uint8_t* data, size_t size) {
  static const std::string path = (ScratchDirectory() / "UPLOAD.ZIP").string();
  WriteBytes(path, {data, size});
  const std::string description = post::ArchiveDescription(path);
  Require(description.size() <= post::kDescriptionLength, "a description longer than 60");
  for (char c : description) {
    const auto byte = static_cast<unsigned char>(c);
    Require(byte >= 0x20 && byte != 0x7F, "a control character in the description");
  }
  Require(description.empty() || (description.front() != ' ' && description.back() != ' '),
          "a description with blanks around it");
}

}  // namespace tx::fuzz
