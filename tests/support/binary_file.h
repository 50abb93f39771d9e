// Whole files as byte strings, for fixtures and for checking what a program wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tx::testing {

// Creates or replaces `path` with exactly `bytes`. False (and a recorded test failure) on error.
bool WriteBinaryFile(const std::string& path, std::string_view bytes);
bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The whole file; empty (and a recorded test failure) when it cannot be read.
std::string ReadBinaryFile(const std::string& path);

}  // namespace tx::testing
