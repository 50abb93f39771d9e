/*
 * Builds the benchmark's records and lookup lists from seeded generators, so both engines can be
 * timed on equal work. One generator feeds the shuffle and then each record's fields in turn, so
 * an added or reordered draw changes all the data after it.
 */
#include "bench/bench_data.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace tx::bench {

std::vector<BenchRecord> MakeRecords() {
  std::mt19937 rng(1994);
  std::vector<int> order(kRecords);
  for (int i = 0; i < kRecords; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<BenchRecord> records(kRecords);
  char text[32];
  for (int i = 0; i < kRecords; ++i) {
    BenchRecord& r = records[i];
    std::snprintf(text, sizeof text, "U%08d", order[i] * 7 + 3);
    r.key1 = text;
    std::snprintf(text, sizeof text, "NAME %06u LASTNAME", static_cast<unsigned>(rng() % 5000));
    // The text is 20 characters long, so its last one is cut off to make the 19-byte key: 42 gives
    // "NAME 000042 LASTNAM".
    r.key2.assign(text, 19);
    std::snprintf(text, sizeof text, "D%07u", static_cast<unsigned>(rng() % 1000));
    r.key3 = text;
    r.bytes.resize(kRecordLength);
    for (auto& b : r.bytes) b = static_cast<uint8_t>('a' + rng() % 26);
    std::copy(r.key1.begin(), r.key1.end(), r.bytes.begin());
    std::copy(r.key2.begin(), r.key2.end(), r.bytes.begin() + 9);
    std::copy(r.key3.begin(), r.key3.end(), r.bytes.begin() + 28);
  }
  return records;
}

std::vector<int> MakeLookups(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<int> lookups(kLookups);
  for (int& l : lookups) l = static_cast<int>(rng() % kRecords);
  return lookups;
}

}  // namespace tx::bench
