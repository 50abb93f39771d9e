#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace tx::testing {

// Under the build tree (the project's disk), not /tmp, so that sync and locks behave as on a
// board's disk.
TempDir::TempDir() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  if (const char* dir = std::getenv("TX_TEST_TMPDIR")) base = dir;
  std::string pattern = (base / "tx-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tx::testing
