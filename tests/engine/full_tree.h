// A full two-level index on disk, and the small helpers of the tests that change it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tx::engine {

// The 4-byte key of `value`, most significant byte first (so keys sort as numbers).
std::string Key4(uint32_t value);
// Writes `value` little-endian at `at`.
void Put32(std::vector<uint8_t>& bytes, size_t at, int32_t value);

// A database whose one index (key length 4) is a full two-level tree: a root of 62 items over 63
// leaves of 62 items, every key g (0..3967) the even number 2g, record g + 1; five free pages
// (65..69) wait on the index's chain. Adding any odd key splits a leaf, then the root, and grows
// a new root: three pages from the free chain in one AddKey.
void WriteFullTwoLevelDatabase(const std::string& base);

}  // namespace tx::engine
