// txdb check on a live board: nodes in processes of their own change the database through the
// multi-user layer (records rewritten, keys added, pages split) while the sysop checks it again
// and again. Every check must give the true answer, a sound database, however its reads fall
// between the nodes' changes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/multi_user.h"
#include "platform/files.h"
#include "tests/engine/multi_user_fixture.h"
#include "tests/engine/node_workers.h"
#include "tests/support/run_program.h"

namespace tx::engine {
namespace {

constexpr int kNodes = 4;
constexpr int kIncrements = 300;

class LiveCheckTest : public MultiUserTest, public ::testing::WithParamInterface<bool> {
 protected:
  tx::testing::ProgramResult Check() {
    tx::testing::ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/txdb";
    run.arguments = {"check", Name("COUNTER"), "--wait", "60"};
    run.timeoutSeconds = 120;
    return tx::testing::RunProgram(run);
  }
};

// Collects the nodes that have ended; true while any still runs.
bool NodesRunning(std::vector<pid_t>& running, std::vector<int>& statuses) {
  std::erase_if(running, [&](pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    statuses.push_back(ExitStatusOf(status));
    return true;
  });
  return !running.empty();
}

TEST_P(LiveCheckTest, ChecksWhileNodesChangeTheDatabaseFindNoFalseDamage) {
  StartNetwork(NetShareCallerStation, 9);
  RecordFile* f = CreateShared("COUNTER", 32, {{7, 0}});
  Lock(*f);
  int32_t n = 0;
  SharedAddRecord(*f, n, std::vector<uint8_t>(32, 0));
  Unlock(*f);
  CloseRecordFile(f);

  std::vector<pid_t> running = StartNodeWorkers(Name("COUNTER"), kNodes, kIncrements, GetParam());
  std::vector<int> statuses;
  // A check that waited in vain for a moment between the nodes' changes (a loaded machine) read
  // nothing and named no damage; every other end counts, and at least one check must have read.
  int checks = 0, completed = 0, falseAlarms = 0;
  std::string firstAlarm;
  do {
    tx::testing::ProgramResult check = Check();
    ++checks;
    if (check.exitStatus == 2 && check.standardError.find("kept the database's write lock") !=
                                     std::string::npos) {
      continue;
    }
    ++completed;
    if (check.exitStatus != 0 && ++falseAlarms == 1) {
      firstAlarm = check.standardOutput + check.standardError;
    }
  } while (NodesRunning(running, statuses));
  EXPECT_EQ(falseAlarms, 0) << falseAlarms << " of " << checks << " checks, the first:\n"
                            << firstAlarm;
  EXPECT_GT(completed, 0) << "no check of " << checks << " could take the read lock";
  for (int status : statuses) EXPECT_EQ(status, 0);
  tx::testing::ProgramResult after = Check();
  EXPECT_EQ(after.exitStatus, 0) << after.standardOutput;
  EXPECT_EQ(after.standardOutput, "no damage found\n");
}

// A journaled node killed at each of its writes inside one change: the dialog file may hold the
// journal of the unfinished change, which the next node's open undoes. check says so first and
// checks the database as that undo leaves it, so the half-done change is not named as damage.
TEST_F(LiveCheckTest, ANodeKilledInsideAJournaledChangeIsNoDamage) {
  int pending = 0;
  for (uint64_t n = 1;; n += 11) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    StartNetwork(NetNone, 0);
    RecordFile* f = CreateShared("JOURNALED", 32, {{7, 0}, {7, 1}});
    CloseRecordFile(f);
    pid_t node = fork();
    if (node == 0) {
      static uint64_t left;
      left = n;
      f = OpenShared("JOURNALED", true);
      platform::SetFaultHook({[](void*, platform::FileCall call, platform::FileHandle) {
                                if (call == platform::FileCall::Write && --left == 0) {
                                  kill(getpid(), SIGKILL);
                                }
                                return platform::FaultAnswer{};
                              },
                              nullptr});
      LockRecordFile(*f);
      for (int i = 0; i < 40; ++i) {
        int32_t record = 0;
        SharedAddRecord(*f, record, std::vector<uint8_t>(32, static_cast<uint8_t>(i)));
        char key[8];
        std::snprintf(key, sizeof key, "K%06d", i);
        SharedAddKey(*f, 1, record, key);
        SharedAddKey(*f, 2, record, key);
      }
      UnlockRecordFile(*f);
      _exit(EngineStatus.Ok ? 0 : 1);
    }
    int status = 0;
    waitpid(node, &status, 0);
    tx::testing::ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/txdb";
    run.arguments = {"check", Name("JOURNALED")};
    tx::testing::ProgramResult check = tx::testing::RunProgram(run);
    const std::string what = "killed at write " + std::to_string(n);
    const bool waits = check.standardOutput.starts_with(
        "dialog file: the journal of an unfinished change waits");
    pending += waits;
    EXPECT_EQ(check.exitStatus, 0) << what << "\n" << check.standardOutput << check.standardError;
    if (HasFailure() || !WIFSIGNALED(status)) break;
  }
  EXPECT_GT(pending, 0) << "no kill landed inside the change";
}

INSTANTIATE_TEST_SUITE_P(Opens, LiveCheckTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Journaled" : "Plain"; });

}  // namespace
}  // namespace tx::engine
