// Makes a file read-only for the length of a test, also for root (through the immutable flag),
// and takes that back at the end.
#pragma once

#include <string>

namespace tx::testing {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // False when this host gives no way to refuse root a write (the test then skips).
  bool readOnly() const { return readOnly_; }

 private:
  std::string path_;
  bool readOnly_ = false;
};

}  // namespace tx::testing
