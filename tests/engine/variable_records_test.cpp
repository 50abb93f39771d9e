#include "engine/variable_records.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>

#include "platform/little_endian.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/file_bytes.h"
#include "tests/engine/multi_user_fixture.h"

namespace tx::engine {
namespace {

constexpr int32_t kL = 100;

std::vector<uint8_t> Counting(size_t length) {
  std::vector<uint8_t> data(length);
  std::iota(data.begin(), data.end(), uint8_t{1});
  return data;
}

class VariableRecordTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(AllocVarRecBuffer(512));
  }
  void TearDown() override {
    FreeVarRecBuffer();
    EngineTest::TearDown();
  }

  // Used length and next of record n, straight from the data file.
  std::pair<int, int32_t> Trailer(int32_t n) {
    std::vector<uint8_t> data = FileBytes(Name("VR.DAT"));
    size_t at = static_cast<size_t>(n) * kL;
    return {data[at + kL - 6] | data[at + kL - 5] << 8, ReadLE32(data, at + kL - 4)};
  }

  std::vector<uint8_t> ReadBack(RecordFile& f, int32_t n) {
    std::vector<uint8_t> data(70000);
    uint16_t length = 0;
    GetVariableRecord(f, n, data, length);
    EXPECT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    data.resize(length);
    return data;
  }
};

TEST_F(VariableRecordTest, ChainsOfContinuationRecords) {
  RecordFile* f = Create("VR", kL);
  struct Case {
    size_t length;
    std::vector<int> continuationUsed;  // in chain order
  };
  const Case cases[] = {{94, {}}, {95, {1}}, {94 + 93 + 93 + 5, {93, 93, 5}}, {0, {}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data = Counting(c.length);
    int32_t n = 0;
    AddVariableRecord(*f, n, data);
    ASSERT_TRUE(EngineStatus.Ok);
    FlushFile(*f, false);
    auto [used, next] = Trailer(n);
    EXPECT_EQ(used, static_cast<int>(std::min<size_t>(c.length, 94))) << c.length;
    for (int expected : c.continuationUsed) {
      ASSERT_NE(next, 0) << c.length;
      std::vector<uint8_t> piece(kL);
      GetRecord(*f, next, piece);
      EXPECT_EQ(piece[0], 1) << "continuation mark";
      std::tie(used, next) = Trailer(next);
      EXPECT_EQ(used, expected) << c.length;
    }
    EXPECT_EQ(next, 0) << c.length;
    EXPECT_EQ(ReadBack(*f, n), data) << c.length;
  }
  Close(f);
}

TEST_F(VariableRecordTest, ShorteningFreesTheOldChainForReuse) {
  RecordFile* f = Create("VR", kL);
  int32_t n = 0;
  AddVariableRecord(*f, n, Counting(94 + 93 + 93 + 5));
  ASSERT_EQ(n, 4) << "the chain is stored first, from its end";
  EXPECT_EQ(f->Descriptors[0].HighestNumber, 4);
  PutVariableRecord(*f, n, Counting(50));
  ASSERT_TRUE(EngineStatus.Ok);
  EXPECT_EQ(f->Descriptors[0].FreeCount, 3);
  EXPECT_EQ(ReadBack(*f, n), Counting(50));
  // The chain 3 -> 2 -> 1 was freed in that order; the last freed comes back first.
  int32_t reused = 0;
  for (int32_t expected : {1, 2, 3}) {
    AddRecord(*f, reused, Record(*f, 0));
    EXPECT_EQ(reused, expected);
  }
  // Growing stores the new chain before the old (none here) is freed.
  PutVariableRecord(*f, n, Counting(300));
  EXPECT_EQ(ReadBack(*f, n), Counting(300));
  Close(f);
}

// A rewrite stopped at any of its writes (the disk refusing every write from there on, as a
// crash would stop them) leaves the record whole, old or new: the base record goes over to the
// new chain before the old chain is freed, never after.
TEST_F(VariableRecordTest, ARewriteStoppedAtAnyWriteLeavesTheRecordWhole) {
  const std::vector<uint8_t> before = Counting(94 + 93 + 93 + 5);
  const std::vector<uint8_t> after(120, 7);
  for (uint64_t stop = 1; stop <= 8; ++stop) {
    RecordFile* f = Create("VR" + std::to_string(stop), kL);
    int32_t n = 0;
    AddVariableRecord(*f, n, before);
    platform::FailNthCall(platform::FileCall::Write, stop, EACCES, true);
    PutVariableRecord(*f, n, after);
    platform::ClearFaults();
    std::vector<uint8_t> data = ReadBack(*f, n);
    EXPECT_TRUE(data == before || data == after) << "stopped at write " << stop;
    Close(f);
  }
}

TEST_F(VariableRecordTest, PartReadsStopAtMaxLength) {
  RecordFile* f = Create("VR", kL);
  int32_t n = 0;
  AddVariableRecord(*f, n, Counting(250));
  std::vector<uint8_t> part(250, 0);
  uint64_t reads = platform::FileCallCount(platform::FileCall::Read);
  EXPECT_EQ(GetVariableRecordPart(*f, n, part, 60), 60);
  EXPECT_EQ(platform::FileCallCount(platform::FileCall::Read) - reads, 1u) << "base record only";
  EXPECT_EQ(std::vector<uint8_t>(part.begin(), part.begin() + 60), Counting(60));
  EXPECT_EQ(part[60], 0);
  EXPECT_EQ(GetVariableRecordPart(*f, n, part, 200), 200);
  EXPECT_EQ(part, [] { auto d = Counting(250); std::fill(d.begin() + 200, d.end(), 0); return d; }());
  Close(f);
}

TEST_F(VariableRecordTest, BufferAndDamageAreErrorsNotOverruns) {
  RecordFile* f = Create("VR", kL);
  int32_t n = 0;
  AddVariableRecord(*f, n, Counting(200));
  ASSERT_TRUE(EngineStatus.Ok);
  // A chain that loops back on itself.
  std::vector<uint8_t> piece(kL);
  GetRecord(*f, n, piece);
  int32_t continuation = GetI32(piece, kL - 4);
  GetRecord(*f, continuation, piece);
  PutI32(piece, kL - 4, continuation);
  PutRecord(*f, continuation, piece);
  std::vector<uint8_t> data(70000);
  uint16_t length = 0;
  GetVariableRecord(*f, n, data, length);
  EXPECT_EQ(EngineStatus.ErrorCode, kErrDamagedChain);

  ASSERT_TRUE(AllocVarRecBuffer(64));
  AddVariableRecord(*f, n, Counting(10));
  EXPECT_EQ(EngineStatus.ErrorCode, kErrVarRecBuffer);
  FreeVarRecBuffer();
  uint32_t taken = platform::FreeMemory() - 100;
  ASSERT_TRUE(platform::ReserveMemory(taken));
  EXPECT_FALSE(AllocVarRecBuffer(512));
  EXPECT_TRUE(EngineStatus.Ok);
  platform::ReleaseMemory(taken);
  Close(f);
}

// A damaged data header whose record length leaves no room for the used length and the link
// (below 7 bytes) holds no chain: every operation refuses it as damage instead of reading or
// writing before the start of the work buffer.
TEST_F(VariableRecordTest, ARecordLengthTooShortForAChainIsDamage) {
  RecordFile* f = Create("VR", kL);
  int32_t n = 0;
  AddVariableRecord(*f, n, Counting(20));
  Close(f);
  for (int32_t length : {0, 1, 6, 7}) {
    SCOPED_TRACE(length);
    PatchFile(Name("VR.DAT"), 12, LE32(length));
    uint8_t inUse = 0;
    OpenFileSetForInspection(f, Name("VR"), Name("VR"), inUse);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    std::vector<uint8_t> read(1000);
    uint16_t got = 0;
    GetVariableRecord(*f, 1, read, got);
    EXPECT_EQ(EngineStatus.ErrorCode, kErrDamagedChain);
    EXPECT_EQ(GetVariableRecordPart(*f, 1, read, 10), 0);
    EXPECT_EQ(EngineStatus.ErrorCode, kErrDamagedChain);
    CloseInspectedFileSet(f);
  }
}

using SharedVariableRecordTest = MultiUserTest;

TEST_F(SharedVariableRecordTest, MultiUserFilesGoThroughTheSharedOperations) {
  StartNetwork(NetShareCallerStation, 5);
  ASSERT_TRUE(AllocVarRecBuffer(512));
  RecordFile* f = CreateShared("VR", kL);
  int32_t n = 0;
  AddVariableRecord(*f, n, Counting(300));
  EXPECT_EQ(EngineStatus.ErrorCode, 10376) << "a change needs the write lock";
  Lock(*f);
  AddVariableRecord(*f, n, Counting(300));
  ASSERT_TRUE(EngineStatus.Ok);
  Unlock(*f);
  std::vector<uint8_t> data(1000);
  uint16_t length = 0;
  GetVariableRecord(*f, n, data, length);
  ASSERT_TRUE(EngineStatus.Ok) << "reads take the read lock themselves";
  data.resize(length);
  EXPECT_EQ(data, Counting(300));
  CloseRecordFile(f);
  FreeVarRecBuffer();
}

}  // namespace
}  // namespace tx::engine
