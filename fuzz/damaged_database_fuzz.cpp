// A database whose data, index and dialog files may be damaged anywhere: opened for inspection
// and checked as txdb does, walked key by key, its records read as fixed and as variable-length
// records (chains through damaged links), then opened through the multi-user layer (which
// replays any journal) and changed under the write lock, then inspected again. Nothing may crash,
// leak or hang; an engine error is an answer.
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/check.h"
#include "engine/data_file.h"
#include "engine/multi_user.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/little_endian.h"

namespace tx::fuzz {

namespace {

using namespace tx::engine;

// A record length past this is read no further than its header: the fuzzer's memory is small.
constexpr int32_t kLongestRecordRead = 1 << 16;
constexpr int kStepsPerIndex = 300;
constexpr size_t kLongestVariableRead = 4096;

bool RecordsReadable(const RecordFile& file) {
  int32_t length = DataRecordLength(file);
  return length > 0 && length <= kLongestRecordRead;
}

void Inspect(const std::string& base) {
  RecordFile* file = nullptr;
  uint8_t inUse = 0;
  OpenFileSetForInspection(file, base, base, inUse);
  if (!EngineStatus.Ok) return;
  std::vector<std::string> faults;
  CheckDatabase(*file, faults);
  for (int index = 1; index <= file->IndexCount; ++index) {
    RewindCursor(*file, index);
    int32_t n = 0;
    std::string key;
    for (int step = 0; step < kStepsPerIndex; ++step) {
      NextKey(*file, index, n, key);
      if (!EngineStatus.Ok) break;
    }
  }
  if (RecordsReadable(*file)) {
    std::vector<uint8_t> record(static_cast<size_t>(DataRecordLength(*file)));
    std::vector<uint8_t> variable(kLongestVariableRead);
    for (int32_t n : {0, 1, 2, file->Descriptors[0].HighestNumber}) {
      GetRecord(*file, n, record);
      uint16_t length = 0;
      GetVariableRecord(*file, n, variable, length);
      GetVariableRecordPart(*file, n, variable, 100);
    }
  }
  CloseInspectedFileSet(file);
}

// One change of every kind under the write lock.
void ChangeShared(RecordFile& file) {
  LockRecordFile(file);
  if (!EngineStatus.Ok) return;
  if (RecordsReadable(file)) {
    std::vector<uint8_t> record(static_cast<size_t>(DataRecordLength(file)), 0x5A);
    int32_t added = 0;
    SharedAddRecord(file, added, record);
    for (int index = 1; index <= file.IndexCount; ++index) {
      SharedAddKey(file, index, added, "FUZZ");
      int32_t found = 0;
      SharedFindKey(file, index, found, "FU");
      SharedDeleteKey(file, index, added, "FUZZ");
    }
    SharedGetRecord(file, 1, record);
    SharedPutRecord(file, 1, record);
    SharedDeleteRecord(file, added);
    std::vector<uint8_t> variable(300, 0x3C);
    int32_t chain = 0;
    AddVariableRecord(file, chain, variable);
    PutVariableRecord(file, 2, variable);
  }
  UnlockRecordFile(file);
}

}  // namespace

void FuzzDamagedDatabase(const uint8_t* data, size_t size) {
  StartEngineOnce();
  const std::string base = (ScratchDirectory() / "DB").string();
  DatabaseFiles files = SplitDatabaseInput({data, size});
  WriteDatabaseFiles(base, files, true);
  Inspect(base);

  RecordFile* file = nullptr;
  OpenRecordFileJournaled(file, base);
  if (EngineStatus.Ok) {
    std::vector<std::string> faults;
    CheckDatabase(*file, faults);
    ChangeShared(*file);
  }
  CloseAllRecordFiles();
  Require(FirstOpenFile() == nullptr, "a database left open");
  Inspect(base);
}

}  // namespace tx::fuzz
