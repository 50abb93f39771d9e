// A database as its files decode, read straight from the bytes (never through the engine), so
// that a test can tell "exactly the state before the call" from anything else.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tx::testing {

struct SectionSnapshot {
  int32_t firstFree = 0, freeCount = 0, highestNumber = 0, length = 0, root = 0, keyCount = 0;
  bool allowDuplicates = false;
  std::vector<int32_t> freeChain;                       // in chain order
  std::vector<std::pair<std::string, int32_t>> keys;    // indexes: (key, record) in key order
  bool operator==(const SectionSnapshot&) const = default;
};

struct DbSnapshot {
  int indexCount = 0;
  std::vector<SectionSnapshot> sections;               // 0 the data file, i index i
  std::map<int32_t, std::string> records;              // every record in use
  // Damage found while decoding (loops, shape, order, counts, keys without records).
  std::vector<std::string> faults;
  bool operator==(const DbSnapshot& other) const {
    return indexCount == other.indexCount && sections == other.sections &&
           records == other.records;
  }
};

// `base` is the path without extension; reads base.DAT and base.IX.
DbSnapshot TakeSnapshot(const std::string& base);
// A readable difference, for failure messages.
std::string DescribeDifference(const DbSnapshot& expected, const DbSnapshot& actual);

}  // namespace tx::testing
