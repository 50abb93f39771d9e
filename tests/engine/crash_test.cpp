// A node killed with SIGKILL at random moments inside journaled changes: the next open replays
// the journal, the database checks clean and equals its state either before or after the change
// that was interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "engine/btree.h"
#include "engine/check.h"
#include "platform/little_endian.h"
#include "tests/engine/db_snapshot.h"
#include "tests/engine/file_bytes.h"
#include "tests/engine/multi_user_fixture.h"

namespace tx::engine {
namespace {

namespace fs = std::filesystem;
using testing::DbSnapshot;
using testing::TakeSnapshot;

constexpr int32_t kRecordLength = 32;

struct Progress {
  volatile int64_t started;
  volatile int64_t done;
};

uint32_t Mix(int64_t k) {
  uint64_t x = static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(x >> 35);
}

std::string Key4(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Change k, decided by k and the database alone: adds and deletes of keys (splits, merges, root
// changes in index 1 with its small key range) and of records.
void Change(RecordFile& f, int64_t k) {
  uint32_t h = Mix(k);
  switch (k % 6) {
    case 0:
    case 1:
    case 2:
      AddKey(f, 1, 1, Key4(h % 600));
      break;
    case 3:
      DeleteKey(f, 1, 1, Key4(Mix(k - 3) % 600));
      break;
    case 4: {
      std::vector<uint8_t> record(kRecordLength, static_cast<uint8_t>(k));
      int32_t n = 0;
      PutI32(record, 0, f.Descriptors[0].FirstFree == -1 ? f.Descriptors[0].HighestNumber + 1
                                                         : f.Descriptors[0].FirstFree);
      AddRecord(f, n, record);
      break;
    }
    default: {
      // A record in use holds its own number in its first four bytes; a free one its link.
      int32_t n = 1 + static_cast<int32_t>(h % static_cast<uint32_t>(f.Descriptors[0].HighestNumber));
      std::vector<uint8_t> record(kRecordLength);
      GetRecord(f, n, record);
      if (GetI32(record, 0) == n && n > 1) {
        DeleteRecord(f, n);
      } else {
        AddKey(f, 2, n, Key4(h % 50));
      }
    }
  }
}

bool Changed(int16_t code) { return code == 0 || code == 10220 || code == 10230; }

void CopyDatabase(const std::string& from, const std::string& to) {
  for (const char* ext : {".DAT", ".IX", ".DIA"}) {
    fs::copy_file(from + ext, to + ext, fs::copy_options::overwrite_existing);
  }
}

class CrashTest : public MultiUserTest {
 protected:
  // Runs changes first..last on a single-user copy and returns its state.
  DbSnapshot ModelAfter(const std::string& from, int64_t first, int64_t last) {
    CopyDatabase(Name(from), Name("MODEL"));
    RecordFile* model = nullptr;
    OpenFileSet(model, Name("MODEL"), Name("MODEL"), false);
    EXPECT_TRUE(EngineStatus.Ok);
    for (int64_t k = first; k <= last; ++k) {
      Change(*model, k);
      EXPECT_TRUE(Changed(EngineStatus.ErrorCode)) << "model change " << k;
    }
    CloseFileSet(model);
    return TakeSnapshot(Name("MODEL"));
  }
};

TEST_F(CrashTest, KilledInsideJournaledChangesTheNextOpenReplaysTheJournal) {
  StartNetwork(NetShareCallerStation, 1);
  RecordFile* f = CreateShared("DB", kRecordLength, {{4, 0}, {4, 1}});
  Lock(*f);
  int32_t n = 0;
  std::vector<uint8_t> first(kRecordLength, 0);
  PutI32(first, 0, 1);
  SharedAddRecord(*f, n, first);
  Unlock(*f);
  CloseRecordFile(f);

  auto* progress = static_cast<Progress*>(mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE,
                                               MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(progress, MAP_FAILED);
  std::mt19937 random(2026);
  int64_t next = 0;
  int interrupted = 0;
  int replayed = 0;
  // At least 230 rounds; more, up to 700, while too few kills have left a journal to replay
  // (how many do depends on the disk and the machine's load, not on the engine).
  for (int round = 0; round < 230 || (replayed <= 20 && round < 700); ++round) {
    CopyDatabase(Name("DB"), Name("BEFORE"));
    progress->started = next - 1;
    progress->done = next - 1;
    pid_t child = fork();
    if (child == 0) {
      RecordFile* node = nullptr;
      OpenRecordFileJournaled(node, Name("DB"));
      if (!EngineStatus.Ok) _exit(3);
      for (int64_t k = next;; ++k) {
        progress->started = k;
        LockRecordFile(*node);
        Change(*node, k);
        if (!Changed(EngineStatus.ErrorCode)) _exit(4);
        UnlockRecordFile(*node);
        progress->done = k;
      }
    }
    // Once the child is at one of its next few changes, a random moment within it (a change
    // commits its journal and files, so how many fit in a moment depends on the disk).
    int64_t target = next + static_cast<int64_t>(random() % 4);
    int status = 0;
    bool ended = false;
    while (progress->started < target && !(ended = waitpid(child, &status, WNOHANG) == child)) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 400));
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);
    int64_t started = progress->started;
    int64_t done = progress->done;

    bool journalLeft = FileBytes(Name("DB.DIA")).size() > 1 &&
                       FileBytes(Name("DB.DIA"))[1] != 0xD0;
    replayed += journalLeft;
    f = OpenShared("DB", true);
    ASSERT_NE(f, nullptr) << "round " << round;
    std::vector<std::string> faults;
    ASSERT_TRUE(CheckDatabase(*f, faults));
    ASSERT_TRUE(faults.empty()) << "round " << round << ": " << faults.front();
    CloseRecordFile(f);
    DbSnapshot recovered = TakeSnapshot(Name("DB"));
    DbSnapshot afterDone = ModelAfter("BEFORE", next, done);
    if (recovered == afterDone) {
      next = done + 1;
    } else {
      ASSERT_GT(started, done) << "round " << round << "\n"
                               << testing::DescribeDifference(afterDone, recovered);
      DbSnapshot afterStarted = ModelAfter("BEFORE", next, started);
      ASSERT_TRUE(recovered == afterStarted)
          << "round " << round << ", change " << started << "\n"
          << testing::DescribeDifference(afterStarted, recovered);
      next = started + 1;
    }
    interrupted += started > done;
  }
  munmap(progress, sizeof(Progress));
  EXPECT_GE(interrupted, 200) << "kills that landed inside a change";
  EXPECT_GT(replayed, 20) << "kills that left a journal to replay";
  EXPECT_GT(next, 200) << "changes made";
}

}  // namespace
}  // namespace tx::engine
