// The benchmark's data, the same for both engines: 100,000 records of 297 bytes, each with a
// unique 9-byte key, a 19-byte key shared by about 20 records and an 8-byte key shared by about
// 100, inserted in a random order; and the random lookups of the first key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tx::bench {

inline constexpr int kRecords = 100000;
inline constexpr int kRecordLength = 297;
inline constexpr int kLookups = 100000;

struct BenchRecord {
  std::string key1;  // 9 bytes, unique
  std::string key2;  // 19 bytes, duplicates
  std::string key3;  // 8 bytes, duplicates
  std::vector<uint8_t> bytes;  // the whole record, the keys at its start
};

std::vector<BenchRecord> MakeRecords();
// Indexes into the records, drawn with `seed`.
std::vector<int> MakeLookups(uint32_t seed);

}  // namespace tx::bench
