// The small database the fuzz targets and their seeds start from: records of 32 bytes, index 1
// unique keys of 4 bytes over two levels, index 2 keys of 2 bytes with duplicates, and freed
// records and pages on every free chain. Built the same way every time.
#pragma once

#include <cstdint>
#include <string>

namespace tx::fuzz {

inline constexpr int32_t kSampleRecordLength = 32;
inline constexpr int kSampleRecords = 150;

// The key of record n in index 1 and in index 2.
std::string SampleKey1(int32_t n);
std::string SampleKey2(int32_t n);

// Creates base.DAT and base.IX (single-user, no dialog file). REQUIRES: StartEngineOnce.
void WriteSampleDatabase(const std::string& base);

}  // namespace tx::fuzz
