// A dialog file left beside a sound database, as an interrupted change (or damage) left it: the
// next open replays it or refuses it. A refused journal changes neither the data nor the index
// file; a replayed one leaves a database that can be checked and opened again.
#include <string>
#include <vector>

#include "engine/check.h"
#include "engine/multi_user.h"
#include "engine/status.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/sample_database.h"

namespace tx::fuzz {

namespace {

struct SoundFiles {
  Bytes data;
  Bytes index;
};

const SoundFiles& Sample() {
  static const SoundFiles sample = [] {
    const std::string base = (ScratchDirectory() / "SAMPLE").string();
    WriteSampleDatabase(base);
    return SoundFiles{ReadBytes(base + ".DAT"), ReadBytes(base + ".IX")};
  }();
  return sample;
}

}  // namespace

void FuzzJournalReplay(const uint8_t* data, size_t size) {
  using namespace tx::engine;
  StartEngineOnce();
  const SoundFiles& sound = Sample();
  const std::string base = (ScratchDirectory() / "DB").string();
  WriteDatabaseFiles(base, {sound.data, sound.index, {data, size}}, false);

  RecordFile* file = nullptr;
  OpenRecordFile(file, base);
  if (!EngineStatus.Ok) {
    Require(ReadBytes(base + ".DAT") == sound.data, "a refused journal changed the data file");
    Require(ReadBytes(base + ".IX") == sound.index, "a refused journal changed the index file");
    CloseAllRecordFiles();
    return;
  }
  std::vector<std::string> faults;
  CheckDatabase(*file, faults);
  CloseRecordFile(file);
  CloseAllRecordFiles();
  OpenRecordFile(file, base);
  CloseAllRecordFiles();
}

}  // namespace tx::fuzz
