/*
 * Decodes a database's files into plain values, so that tests can compare two states without
 * trusting the engine. TakeSnapshot reads the data header, follows its free chain and copies the
 * records in use; DecodeIndexes then finds each index's place in the file and lets IndexWalk
 * collect its keys. The records must come first, because each key is checked against them. Damage
 * does not stop a test: it is added to the snapshot's faults, which equality ignores and
 * DescribeDifference prints.
 */
#include "tests/engine/db_snapshot.h"

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace tx::testing {

namespace {

// A file that cannot be opened gives an empty string, which the readers below decode as zeros.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, lowest first, and gives 0 when they would pass the end, so a short file needs
// no special case. The cast to uint8_t keeps a byte above 0x7F from spreading its sign over the
// others.
int32_t I32(const std::string& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return 0;
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return static_cast<int32_t>(v);
}

int16_t I16(const std::string& bytes, size_t offset) {
  if (offset + 2 > bytes.size()) return 0;
  return static_cast<int16_t>(static_cast<uint8_t>(bytes[offset]) |
                              static_cast<uint8_t>(bytes[offset + 1]) << 8);
}

// Walks one index tree in key order and checks its shape on the way. It holds references to the
// file bytes, the section and the fault list, so all three must outlive it.
struct IndexWalk {
  const std::string& file;
  int64_t rowLength;
  int64_t sectionOffset;
  int keyLength;
  SectionSnapshot& section;
  std::vector<std::string>& faults;
  std::string name;
  // Stays -1 until the first leaf is met; every later leaf must lie at that same depth.
  int leafDepth = -1;
  std::set<int32_t> seen;

  void Walk(int32_t page, int depth, bool isRoot) {
    // The set of seen pages stops loops and shared pages, and the depth limit bounds the
    // recursion. The range is tested first, so a bad number never enters the set that is later
    // counted against the highest page.
    if (page < 1 || page > section.highestNumber || !seen.insert(page).second || depth > 8) {
      faults.push_back(name + ": bad or repeated page " + std::to_string(page));
      return;
    }
    // A row holds one page of each index. With page sizes 1122 and 1742, page 2 of the second
    // index starts at 2 * 2864 + 1122 = 6850.
    int64_t at = page * rowLength + sectionOffset;
    if (at + 6 + 62 * (keyLength + 9) > static_cast<int64_t>(file.size())) {
      faults.push_back(name + ": page " + std::to_string(page) + " past the file's end");
      return;
    }
    int16_t count = I16(file, at);
    // The root may hold a single item, other pages at least half of 62. An underfilled page is
    // reported and still walked; a count outside 0 to 62 ends the walk here, as its items would
    // not fit the page.
    if (count < (isRoot ? 1 : 31) || count > 62) {
      faults.push_back(name + ": page " + std::to_string(page) + " holds " +
                       std::to_string(count) + " items");
      if (count < 0 || count > 62) return;
    }
    int32_t left = I32(file, at + 2);
    bool leaf = left == 0;
    if (leaf) {
      if (leafDepth == -1) leafDepth = depth;
      if (leafDepth != depth) faults.push_back(name + ": leaves at different depths");
    } else {
      Walk(left, depth + 1, false);
    }
    for (int j = 0; j < count; ++j) {
      int64_t item = at + 6 + static_cast<int64_t>(j) * (keyLength + 9);
      int32_t dataRef = I32(file, item);
      int32_t child = I32(file, item + 4);
      int length = static_cast<uint8_t>(file[item + 8]);
      if (length > keyLength) faults.push_back(name + ": key too long");
      // The key is added after everything to its left and before its own child is walked, so a
      // sound tree yields its keys in ascending order.
      section.keys.emplace_back(file.substr(item + 9, std::min(length, keyLength)), dataRef);
      if (leaf != (child == 0)) faults.push_back(name + ": mixed leaf and inner items");
      if (child != 0) Walk(child, depth + 1, false);
    }
  }
};

// Each free record or page holds the next free number in its first four bytes, and -1 ends the
// chain. With first 7, a link of 5 in 7 and -1 in 5, the result is 7, 5. A number out of range, a
// repeat or a chain longer than the count stops the loop, so damage cannot keep it running.
std::vector<int32_t> FreeChain(const std::string& file, int32_t first, int32_t count,
                               int64_t stride, int64_t offset, int32_t highest,
                               const std::string& name, std::vector<std::string>& faults) {
  std::vector<int32_t> chain;
  std::set<int32_t> seen;
  for (int32_t n = first; n != -1;) {
    if (n < 1 || n > highest || !seen.insert(n).second || chain.size() > static_cast<size_t>(count)) {
      faults.push_back(name + ": free chain broken at " + std::to_string(n));
      break;
    }
    chain.push_back(n);
    n = I32(file, n * stride + offset);
  }
  if (chain.size() != static_cast<size_t>(count)) {
    faults.push_back(name + ": free chain holds " + std::to_string(chain.size()) +
                     ", FreeCount " + std::to_string(count));
  }
  return chain;
}

// Works in two passes: the length of a row is the sum of all page sizes, and no page beyond row 0
// can be found before it is known.
void DecodeIndexes(const std::string& index, DbSnapshot& snapshot) {
  std::vector<int> keyLengths;
  int64_t rowLength = 0;
  std::vector<int64_t> offsets;
  for (int i = 1; i <= snapshot.indexCount; ++i) {
    offsets.push_back(rowLength);
    int32_t pageSize = I32(index, rowLength + 12);
    // Reverses the page size formula: (1122 - 6) / 62 - 9 gives key length 9.
    keyLengths.push_back((pageSize - 6) / 62 - 9);
    rowLength += pageSize;
  }
  std::set<int32_t> inUse;
  for (const auto& [n, bytes] : snapshot.records) inUse.insert(n);
  for (int i = 1; i <= snapshot.indexCount; ++i) {
    int64_t at = offsets[i - 1];
    SectionSnapshot s;
    s.firstFree = I32(index, at);
    s.freeCount = I32(index, at + 4);
    s.highestNumber = I32(index, at + 8);
    s.length = I32(index, at + 12);
    s.root = I32(index, at + 16);
    s.allowDuplicates = index.size() > static_cast<size_t>(at + 20) && index[at + 20] != 0;
    s.keyCount = I32(index, at + 22);
    std::string name = "index " + std::to_string(i);
    s.freeChain = FreeChain(index, s.firstFree, s.freeCount, rowLength, at, s.highestNumber,
                            name, snapshot.faults);
    IndexWalk walk{index, rowLength, at, keyLengths[i - 1], s, snapshot.faults, name, -1, {}};
    if (s.root != 0) walk.Walk(s.root, 0, true);
    if (s.keys.size() != static_cast<size_t>(s.keyCount)) {
      snapshot.faults.push_back(name + ": " + std::to_string(s.keys.size()) + " keys, KeyCount " +
                                std::to_string(s.keyCount));
    }
    for (size_t k = 1; k < s.keys.size(); ++k) {
      const auto& a = s.keys[k - 1];
      const auto& b = s.keys[k];
      // With duplicates allowed, equal keys must have rising record numbers; without them, each
      // key must be greater than the one before.
      bool ordered = s.allowDuplicates ? a < b : a.first < b.first;
      if (!ordered) snapshot.faults.push_back(name + ": keys out of order");
    }
    for (const auto& [key, record] : s.keys) {
      if (!inUse.count(record)) snapshot.faults.push_back(name + ": key for free record");
    }
    // Every page from 1 to the highest must be either in the tree or on the free chain. For
    // example, 64 tree pages and 5 free ones account for a highest number of 69.
    if (walk.seen.size() + s.freeChain.size() != static_cast<size_t>(s.highestNumber)) {
      snapshot.faults.push_back(name + ": pages neither in the tree nor free");
    }
    snapshot.sections.push_back(s);
  }
}

}  // namespace

DbSnapshot TakeSnapshot(const std::string& base) {
  DbSnapshot snapshot;
  std::string data = ReadAll(base + ".DAT");
  SectionSnapshot d;
  d.firstFree = I32(data, 0);
  d.freeCount = I32(data, 4);
  d.highestNumber = I32(data, 8);
  d.length = I32(data, 12);
  snapshot.indexCount = data.size() > 16 ? static_cast<int8_t>(data[16]) : 0;
  if (data.size() > 20 && data[20] != 0) snapshot.faults.push_back("data file marked in use");
  // The length is the stride for everything that follows, so a header too short to be real ends
  // the decoding here.
  if (d.length < 21) {
    snapshot.faults.push_back("no data header");
    return snapshot;
  }
  d.freeChain = FreeChain(data, d.firstFree, d.freeCount, d.length, 0, d.highestNumber,
                          "data file", snapshot.faults);
  std::set<int32_t> free(d.freeChain.begin(), d.freeChain.end());
  for (int32_t n = 1; n <= d.highestNumber; ++n) {
    // Freed records are left out, since their bytes are only remains and a chain link; the chain
    // itself is compared through the section.
    if (free.count(n)) continue;
    size_t at = static_cast<size_t>(n) * static_cast<size_t>(d.length);
    if (at + static_cast<size_t>(d.length) > data.size()) {
      snapshot.faults.push_back("record " + std::to_string(n) + " past the end of the data file");
      break;
    }
    snapshot.records[n] = data.substr(at, static_cast<size_t>(d.length));
  }
  snapshot.sections.push_back(d);
  if (snapshot.indexCount > 0) DecodeIndexes(ReadAll(base + ".IX"), snapshot);
  return snapshot;
}

// Each pair of numbers is expected/actual. Records are reported by count alone, so equal counts on
// that line mean that numbers or contents differ.
std::string DescribeDifference(const DbSnapshot& expected, const DbSnapshot& actual) {
  std::ostringstream out;
  if (expected.records != actual.records) {
    out << "records: " << expected.records.size() << " expected, " << actual.records.size()
        << " found\n";
  }
  for (size_t i = 0; i < std::max(expected.sections.size(), actual.sections.size()); ++i) {
    if (i >= expected.sections.size() || i >= actual.sections.size()) {
      out << "section count differs\n";
      break;
    }
    const SectionSnapshot& e = expected.sections[i];
    const SectionSnapshot& a = actual.sections[i];
    if (e == a) continue;
    out << "section " << i << ": FirstFree " << e.firstFree << "/" << a.firstFree << " FreeCount "
        << e.freeCount << "/" << a.freeCount << " Highest " << e.highestNumber << "/"
        << a.highestNumber << " Root " << e.root << "/" << a.root << " KeyCount " << e.keyCount
        << "/" << a.keyCount << " keys " << e.keys.size() << "/" << a.keys.size()
        << (e.freeChain != a.freeChain ? " chains differ" : "") << "\n";
  }
  for (const std::string& fault : actual.faults) out << "fault: " << fault << "\n";
  return out.str();
}

}  // namespace tx::testing
