// Damaged databases: whatever another program did to the files, the real txdb commands end by
// themselves with status 0, 1 or 2 (never a signal, a hang or a sanitizer report), check finds
// the structural damage it is meant to find, and the engine's own open, key walks, record reads
// and changes answer with errors, never a crash or an endless loop.
//
// One good database (three indexes of key lengths 4, 12 and 30, a few thousand keys, deleted
// records and pages on the free chains, a few variable-length records) is built once per build
// of this program and shared by the processes of its tests; each seeded case damages a copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/index_page.h"
#include "engine/multi_user.h"
#include "engine/network.h"
#include "engine/page_buffer.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "platform/memory_budget.h"
#include "tests/engine/file_bytes.h"
#include "tests/support/binary_file.h"
#include "tests/support/run_program.h"
#include "tests/support/shared_build.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_text.h"
#include "tests/tools/damage.h"

namespace tx::engine {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace tx::testing;

constexpr int32_t kRecordLength = 40;
constexpr int kRecords = 4000;
constexpr std::array<KeyInfo, 3> kKeys{{{4, 0}, {12, 1}, {30, 0}}};
constexpr int kVariableRecords = 4;

// Key of record n in index i; index 3 holds every third record only.
std::string KeyOf(int i, int n) {
  char text[40];
  if (i == 1) {
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(n * 7919 % 65536));
  } else if (i == 2) {
    std::snprintf(text, sizeof text, "DUP%09d", n % 97);
  } else {
    std::snprintf(text, sizeof text, "%-22s%08d", "a long thirty byte key", n);
  }
  return text;
}

bool HasKey(int i, int n) { return i != 3 || n % 3 == 0; }
bool Deleted(int n) { return n % 11 == 5; }

enum class Damage {
  FlipData,       // random bytes of the .DAT changed
  FlipIndex,      // random bytes of the .IX changed
  FlipDialog,     // the .DIA changed, or a journal of random entries put there
  Truncate,       // one of the three files cut at a random length
  DataHeader,     // a field of the data header set to an extreme value
  IndexHeader,    // a field of an index header set to an extreme value
  FreeChainLoop,  // a free chain that runs back into itself
  ChildLoop,      // a page's child pointing at itself, an ancestor or a shared page
  KeyOrder,       // two keys of a leaf swapped
  WrongCount,     // a key count, a free count or a page's item count wrong
};

// The damages check exists to find: it must end with 1 (or 2 for an unreadable file).
bool CheckMustFind(Damage kind) {
  return kind == Damage::FreeChainLoop || kind == Damage::ChildLoop ||
         kind == Damage::KeyOrder || kind == Damage::WrongCount;
}

class DamageTest : public ::testing::Test {
 protected:
  // The shared good database: GOOD.*, and VARIABLE with the numbers of its variable-length
  // records. Every test starts from a copy of it.
  static inline std::filesystem::path built;

  static void SetUpTestSuite() {
    EngineStartup();
    InitEngine(false);
    built = tx::testing::SharedBuild("damage-good", [](const std::filesystem::path& into) {
      std::vector<int32_t> variableRecords;
      StartBuffers();
      BuildGoodDatabase(into / "GOOD", variableRecords);
      StopBuffers();
      std::ofstream list(into / "VARIABLE");
      for (int32_t n : variableRecords) list << n << "\n";
      return !HasFailure() && list.good();
    });
  }

  static void StartBuffers() {
    platform::ClearFaults();
    ASSERT_GE(InitPageBuffer(platform::FreeMemory() / 2), kMinPageSlots);
    ASSERT_TRUE(AllocVarRecBuffer(512));
  }

  static void StopBuffers() {
    CloseAllRecordFiles();
    FreeVarRecBuffer();
    ReleasePageBuffer();
  }

  void SetUp() override {
    ASSERT_FALSE(built.empty()) << "the good database was not built";
    StartBuffers();
    CopyFiles(built / "GOOD", Good());
    layout = ReadDamageLayout(FileBytes(FileOf(Good(), 0)), FileBytes(FileOf(Good(), 1)));
    std::ifstream list(built / "VARIABLE");
    for (int32_t n = 0; list >> n;) variableRecords.push_back(n);
    ASSERT_EQ(variableRecords.size(), static_cast<size_t>(kVariableRecords));
  }

  void TearDown() override { StopBuffers(); }

  std::string Good() const { return dir / "GOOD"; }
  std::string Copy() const { return dir / "COPY"; }

  static void BuildGoodDatabase(const std::string& good, std::vector<int32_t>& variableRecords) {
    KeyInfoTable table{};
    std::copy(kKeys.begin(), kKeys.end(), table.begin());
    RecordFile* f = nullptr;
    CreateRecordFile(f, good, kRecordLength, 3, table);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    LockRecordFile(*f);
    Bytes record(kRecordLength);
    for (int n = 1; n <= kRecords; ++n) {
      std::fill(record.begin(), record.end(), static_cast<uint8_t>(n));
      int32_t got = 0;
      AddRecord(*f, got, record);
      ASSERT_EQ(got, n);
    }
    // Keys in a scattered order, so that pages are partly filled and the trees grow tall.
    std::vector<int> order(kRecords);
    for (int n = 1; n <= kRecords; ++n) order[n - 1] = n;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int n : order) {
      for (int i = 1; i <= 3; ++i) {
        if (HasKey(i, n)) AddKey(*f, i, n, KeyOf(i, n));
        ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
      }
    }
    for (int n = 1; n <= kRecords; ++n) {
      if (!Deleted(n)) continue;
      for (int i = 1; i <= 3; ++i) {
        if (HasKey(i, n)) DeleteKey(*f, i, n, KeyOf(i, n));
      }
      DeleteRecord(*f, n);
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    }
    for (int v = 0; v < kVariableRecords; ++v) {
      Bytes data(static_cast<size_t>(30 + v * 70), static_cast<uint8_t>('a' + v));
      int32_t n = 0;
      AddVariableRecord(*f, n, data);
      ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
      variableRecords.push_back(n);
    }
    UnlockRecordFile(*f);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    CloseRecordFile(f);
    ASSERT_TRUE(EngineStatus.Ok) << EngineStatus.ErrorCode;
    DamageLayout layout = ReadDamageLayout(FileBytes(FileOf(good, 0)), FileBytes(FileOf(good, 1)));
    ASSERT_NE(layout.firstFreeRecord, -1);
    for (int i = 1; i <= 3; ++i) ASSERT_NE(layout.firstFreePage[i], -1) << i;
    ASSERT_EQ(Levels(layout, FileBytes(FileOf(good, 1)), 1), 3);
    ASSERT_EQ(Txdb({"check", good}).exitStatus, 0);
  }

  static tx::testing::ProgramResult Txdb(std::vector<std::string> arguments,
                                         std::string input = {}) {
    tx::testing::ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/txdb";
    run.arguments = std::move(arguments);
    if (!input.empty()) run.standardInput = input;
    run.timeoutSeconds = 20;
    return tx::testing::RunProgram(run);
  }

  // The run ended by itself with 0, 1 or 2 and without a sanitizer report.
  void ExpectOrderlyEnd(const tx::testing::ProgramResult& result, const std::string& what) {
    EXPECT_TRUE(result.started) << what;
    EXPECT_FALSE(result.timedOut) << what;
    EXPECT_EQ(result.signal, 0) << what << "\n" << result.standardError;
    EXPECT_TRUE(result.exitStatus >= 0 && result.exitStatus <= 2)
        << what << " ended with " << result.exitStatus << "\n" << result.standardError;
    EXPECT_EQ(result.standardError.find("Sanitizer"), std::string::npos)
        << what << "\n" << result.standardError;
    EXPECT_EQ(result.standardError.find("runtime error"), std::string::npos)
        << what << "\n" << result.standardError;
  }

  // --- The damages ---

  static std::string FileOf(const std::string& base, int which) {
    static constexpr const char* kExtensions[] = {".DAT", ".IX", ".DIA"};
    return base + kExtensions[which];
  }

  static void CopyFiles(const std::string& from, const std::string& to) {
    for (int which = 0; which < 3; ++which) {
      std::filesystem::copy_file(FileOf(from, which), FileOf(to, which),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  void CopyGood() { CopyFiles(Good(), Copy()); }

  static void FlipBytes(Bytes& bytes, std::mt19937& rng, size_t headerBytes) {
    if (bytes.empty()) return;
    int flips = static_cast<int>(rng() % 8) + 1;
    for (int k = 0; k < flips; ++k) {
      bool inHeader = rng() % 4 == 0 && headerBytes > 0;
      size_t at = rng() % (inHeader ? std::min(headerBytes, bytes.size()) : bytes.size());
      bytes[at] ^= static_cast<uint8_t>(rng() % 255 + 1);
    }
  }

  // Case c sets field c mod (fields) to one extreme value after another; past them, random ones.
  static int32_t ExtremeValue(int c, int fields, std::mt19937& rng) {
    static constexpr int32_t kValues[] = {INT32_MIN, -2, -1, 0, 1, 1 << 30, INT32_MAX};
    size_t pick = static_cast<size_t>(c / fields);
    return pick < std::size(kValues) ? kValues[pick] : static_cast<int32_t>(rng());
  }

  // FirstFree, FreeCount, HighestNumber, RecordLength, IndexCount (one byte).
  static void DamageDataHeader(int c, std::mt19937& rng, Bytes& dat) {
    int32_t value = ExtremeValue(c, 5, rng);
    size_t field = static_cast<size_t>(c % 5);
    if (field == 4) {
      dat[16] = static_cast<uint8_t>(value);
    } else {
      Put32(dat, field * 4, value);
    }
  }

  // FirstFree, FreeCount, HighestNumber, PageSize, Root, KeyCount of one index.
  void DamageIndexHeader(int c, std::mt19937& rng, Bytes& ix) {
    static constexpr size_t kFields[] = {0, 4, 8, 12, 16, 22};
    int index = static_cast<int>(rng() % 3) + 1;
    Put32(ix, layout.sectionOffset[index] + kFields[c % 6], ExtremeValue(c, 6, rng));
  }

  // A journal of random entries where the end mark stood: the next opener replays it.
  static void DamageDialog(std::mt19937& rng, Bytes& dia) {
    if (rng() % 2 == 0) return FlipBytes(dia, rng, 3);
    dia.resize(1);
    int entries = static_cast<int>(rng() % 4) + 1;
    for (int e = 0; e < entries; ++e) {
      static constexpr int16_t kTypes[] = {1, 31, 62, 63, 1000, 1000, 2000, -1};
      int16_t type = kTypes[rng() % std::size(kTypes)];
      size_t at = dia.size();
      size_t length = rng() % 2 == 0 ? 34 : rng() % 3000;
      dia.resize(at + 2 + length);
      for (size_t b = at + 2; b < dia.size(); ++b) dia[b] = static_cast<uint8_t>(rng());
      Put16(dia, at, type);
      if (length >= 8 && rng() % 2 == 0) {
        Put16(dia, at + 2, static_cast<int16_t>(rng() % 4));  // a section or an index that exists
      }
    }
  }

  void DamageCopy(Damage kind, int c, std::mt19937& rng) {
    CopyGood();
    Bytes dat = FileBytes(FileOf(Copy(), 0));
    Bytes ix = FileBytes(FileOf(Copy(), 1));
    Bytes dia = FileBytes(FileOf(Copy(), 2));
    switch (kind) {
      case Damage::FlipData: FlipBytes(dat, rng, 21); break;
      case Damage::FlipIndex: FlipBytes(ix, rng, static_cast<size_t>(layout.rowLength)); break;
      case Damage::FlipDialog: DamageDialog(rng, dia); break;
      case Damage::Truncate: {
        Bytes& file = rng() % 3 == 0 ? dat : rng() % 2 == 0 ? ix : dia;
        file.resize(file.empty() ? 0 : rng() % file.size());
        break;
      }
      case Damage::DataHeader: DamageDataHeader(c, rng, dat); break;
      case Damage::IndexHeader: DamageIndexHeader(c, rng, ix); break;
      case Damage::FreeChainLoop: DamageFreeChainLoop(layout, rng, dat, ix); break;
      case Damage::ChildLoop: DamageChildLoop(layout, rng, ix); break;
      case Damage::KeyOrder: DamageKeyOrder(layout, rng, ix); break;
      case Damage::WrongCount: DamageWrongCount(layout, rng, dat, ix); break;
    }
    ASSERT_TRUE(tx::testing::WriteBinaryFile(FileOf(Copy(), 0), dat));
    ASSERT_TRUE(tx::testing::WriteBinaryFile(FileOf(Copy(), 1), ix));
    ASSERT_TRUE(tx::testing::WriteBinaryFile(FileOf(Copy(), 2), dia));
  }

  // --- What runs on a damaged copy ---

  // check on every case, one of the other commands in turn.
  void RunTools(Damage kind, std::mt19937& rng, const std::string& what) {
    auto check = Txdb({"check", Copy()});
    ExpectOrderlyEnd(check, what + " check");
    if (CheckMustFind(kind)) {
      EXPECT_NE(check.exitStatus, 0) << what << " check found nothing:\n" << check.standardOutput;
    }
    // The headers' figures are what info prints.
    bool header = kind == Damage::DataHeader || kind == Damage::IndexHeader;
    if (header) ExpectOrderlyEnd(Txdb({"info", Copy()}), what + " info");
    std::vector<std::string> other;
    std::string input;
    switch (header ? rng() % 5 + 1 : rng() % 6) {
      case 0: other = {"info", Copy()}; break;
      case 1: other = {"records", Copy()}; break;
      case 2: other = {"keys", Copy(), std::to_string(rng() % 3 + 1)}; break;
      case 3: other = {"users", Copy()}; break;
      case 4: other = {"files", Copy()}; break;
      default:
        other = {"exec", Copy()};
        input = "open\ngetrec 1\ngetrec 3\nfindkey 1 " + HexOf(KeyOf(1, 3)) +
                "\nnextkey 1\nnextkey 2\ngetvar " + std::to_string(variableRecords[0]) +
                "\nlock\naddrec " + std::string(2 * kRecordLength, '7') +
                "\naddkey 3 1 " + HexOf(KeyOf(3, 1)) + "\ndelkey 2 6 " + HexOf(KeyOf(2, 6)) +
                "\nunlock\nclose\n";
        break;
    }
    ExpectOrderlyEnd(Txdb(other, input), what + " " + other[0]);
  }

  // The programs' way in: the multi-user open (which replays a journal), key searches, walks
  // and record reads. Errors are fine; every walk must end.
  void WalkInProcess(const std::string& what) {
    RecordFile* f = nullptr;
    OpenRecordFile(f, Copy());
    if (!EngineStatus.Ok) return;
    for (int i = 1; i <= f->IndexCount; ++i) {
      int32_t n = 0;
      SharedFindKey(*f, i, n, KeyOf(i, 3));
      RewindCursor(*f, i);
      std::string key;
      int steps = 0;
      for (NextKey(*f, i, n, key); EngineStatus.Ok && steps <= 4 * kRecords; ++steps) {
        NextKey(*f, i, n, key);
      }
      EXPECT_LE(steps, 4 * kRecords) << what << ": the walk of index " << i << " did not end";
    }
    int32_t length = DataRecordLength(*f);
    if (length >= 21 && length <= 65535) {
      Bytes record(static_cast<size_t>(length));
      int32_t highest = std::min(f->Descriptors[0].HighestNumber, kRecords + 100);
      for (int32_t n = 1; n <= highest; n += 7) SharedGetRecord(*f, n, record);
      Bytes data(1000);
      for (int32_t n : variableRecords) {
        uint16_t got = 0;
        GetVariableRecord(*f, n, data, got);
      }
    }
    ChangeInProcess(*f);
    CloseRecordFile(f);
  }

  // What the programs change under the write lock: a record added and one deleted, keys added
  // (splitting pages) and deleted (merging them) in every index.
  void ChangeInProcess(RecordFile& f) {
    LockRecordFile(f);
    if (!EngineStatus.Ok) return;
    int32_t length = DataRecordLength(f);
    if (length >= 21 && length <= 65535) {
      Bytes record(static_cast<size_t>(length), 0x5A);
      int32_t n = 0;
      AddRecord(f, n, record);
      DeleteRecord(f, 3);
    }
    for (int i = 1; i <= f.IndexCount; ++i) {
      for (int k = 1; k <= 40; ++k) AddKey(f, i, kRecords + k, KeyOf(i, kRecords + k));
      for (int n = 1; n <= 200; ++n) DeleteKey(f, i, n, KeyOf(i, n));
    }
    UnlockRecordFile(f);
  }

  // TX_DAMAGE_SCALE=N runs N times as many cases, for a deeper search by hand.
  void RunCases(Damage kind, int cases, uint32_t seed) {
    const char* scale = std::getenv("TX_DAMAGE_SCALE");
    if (scale != nullptr) cases *= std::max(1, std::atoi(scale));
    for (int c = 0; c < cases; ++c) {
      std::mt19937 rng(seed * 1000 + static_cast<uint32_t>(c));
      std::string what = "damage " + std::to_string(static_cast<int>(kind)) + " seed " +
                         std::to_string(seed) + " case " + std::to_string(c);
      DamageCopy(kind, c, rng);
      RunTools(kind, rng, what);
      WalkInProcess(what);
      if (HasFailure()) return;
    }
  }

  tx::testing::TempDir dir;
  DamageLayout layout;
  std::vector<int32_t> variableRecords;
};

TEST_F(DamageTest, FlippedDataBytes) { RunCases(Damage::FlipData, 20, 1); }
TEST_F(DamageTest, FlippedIndexBytes) { RunCases(Damage::FlipIndex, 30, 2); }
TEST_F(DamageTest, DamagedDialogFileAndJournal) { RunCases(Damage::FlipDialog, 20, 3); }
TEST_F(DamageTest, TruncatedFiles) { RunCases(Damage::Truncate, 20, 4); }
TEST_F(DamageTest, ExtremeDataHeaderFields) { RunCases(Damage::DataHeader, 35, 5); }
TEST_F(DamageTest, ExtremeIndexHeaderFields) { RunCases(Damage::IndexHeader, 42, 10); }
TEST_F(DamageTest, FreeChainLoops) { RunCases(Damage::FreeChainLoop, 15, 6); }
TEST_F(DamageTest, ChildPointersIntoTheirOwnPath) { RunCases(Damage::ChildLoop, 25, 7); }
TEST_F(DamageTest, KeysOutOfOrder) { RunCases(Damage::KeyOrder, 10, 8); }
TEST_F(DamageTest, WrongCounts) { RunCases(Damage::WrongCount, 25, 9); }

}  // namespace
}  // namespace tx::engine
