/*
 * Fills a fresh file set through the engine, then removes every third record with its keys. Keys
 * depend on the record number alone, so the second pass recomputes them. A failed step ends the
 * process through Require.
 */
#include "fuzz/sample_database.h"

#include <vector>

#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/status.h"
#include "fuzz/fuzz_support.h"
#include "platform/little_endian.h"

namespace tx::fuzz {

using namespace tx::engine;

// The odd multiplier keeps keys distinct modulo 2^32; the high byte goes first, so 1 gives 9E 37
// 79 B1 and 2 gives 3C 6E F3 62.
std::string SampleKey1(int32_t n) {
  uint32_t value = static_cast<uint32_t>(n) * 2654435761u;
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string SampleKey2(int32_t n) { return {'K', static_cast<char>('A' + n % 7)}; }

void WriteSampleDatabase(const std::string& base) {
  KeyInfoTable keys{};
  keys[0] = {4, 0};
  keys[1] = {2, 1};
  RecordFile* file = nullptr;
  CreateFileSet(file, base, kSampleRecordLength, 2, keys);
  Require(EngineStatus.Ok, "cannot create the sample database");
  for (int32_t k = 1; k <= kSampleRecords; ++k) {
    std::vector<uint8_t> record(kSampleRecordLength, static_cast<uint8_t>(k));
    PutI32(record, 0, k);
    int32_t n = 0;
    AddRecord(*file, n, record);
    // Both keys come from n, the number the later deletions use, not from k.
    AddKey(*file, 1, n, SampleKey1(n));
    AddKey(*file, 2, n, SampleKey2(n));
    Require(EngineStatus.Ok, "cannot fill the sample database");
  }
  // Every third record goes: records and pages onto their free chains.
  for (int32_t n = 3; n <= kSampleRecords; n += 3) {
    DeleteKey(*file, 1, n, SampleKey1(n));
    DeleteKey(*file, 2, n, SampleKey2(n));
    DeleteRecord(*file, n);
    Require(EngineStatus.Ok, "cannot thin the sample database");
  }
  CloseFileSet(file);
  Require(EngineStatus.Ok, "cannot close the sample database");
}

}  // namespace tx::fuzz
