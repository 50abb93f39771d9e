/*
 * Writes and reads whole files in binary mode and records a gtest failure when a file cannot be
 * written or opened, so the test fails even where the caller ignores the answer.
 */
#include "tests/support/binary_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tx::testing {

bool WriteBinaryFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so an error that shows only then, such as a full disk,
  // is caught by the check below.
  file.close();
  if (!file) ADD_FAILURE() << "cannot write " << path;
  return static_cast<bool>(file);
}

bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteBinaryFile(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

std::string ReadBinaryFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace tx::testing
