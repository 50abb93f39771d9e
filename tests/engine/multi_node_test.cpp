/*
 * Checks that eight processes changing one database at the same time lose no update. The parent
 * creates the database with one zeroed record and closes it, then forks and runs a worker program
 * per station. Once all have exited it reopens the files and compares the counter, the key count
 * and the structure with the expected totals, finally running the separate txdb check.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/check.h"
#include "engine/little_endian.h"
#include "tests/engine/multi_user_fixture.h"
#include "tests/support/run_program.h"

namespace tx::engine {
namespace {

constexpr int kNodes = 8;
constexpr int kIncrements = 200;

class MultiNodeTest : public MultiUserTest, public ::testing::WithParamInterface<bool> {};

// Starts every node at once and waits for all of them.
std::vector<int> RunNodes(const std::string& db, bool journaled) {
  std::vector<pid_t> children;
  for (int station = 1; station <= kNodes; ++station) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string worker = std::string(TX_BIN_DIR) + "/../tests/node_worker";
      execl(worker.c_str(), worker.c_str(), db.c_str(), std::to_string(station).c_str(),
            std::to_string(kIncrements).c_str(), journaled ? "journal" : "plain",
            static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit ends the child without running the test program's
      // exit handlers, and 127 fails the parent's zero check.
      _exit(127);
    }
    children.push_back(pid);
  }
  std::vector<int> statuses;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A worker killed by a signal yields 128 plus its number, so SIGKILL gives 137 and cannot pass
    // for success.
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  return statuses;
}

TEST_P(MultiNodeTest, EightNodesCountExactlyAndSeeEachOthersKeys) {
  // Station 9 keeps the parent apart from the workers' stations 1 to 8.
  StartNetwork(NetShareCallerStation, 9);
  RecordFile* f = CreateShared("COUNTER", 32, {{7, 0}});
  Lock(*f);
  int32_t n = 0;
  SharedAddRecord(*f, n, Filled(*f, 0));
  Unlock(*f);
  CloseRecordFile(f);

  for (int status : RunNodes(Name("COUNTER"), GetParam())) EXPECT_EQ(status, 0);

  f = OpenShared("COUNTER");
  std::vector<uint8_t> record(32);
  SharedGetRecord(*f, 1, record);
  EXPECT_EQ(GetI32(record, 0), kNodes * kIncrements);
  EXPECT_EQ(f->Descriptors[1].KeyCount, kNodes * kIncrements);
  std::vector<std::string> faults;
  ASSERT_TRUE(CheckDatabase(*f, faults));
  // The message is evaluated only on failure, so front() never meets an empty list.
  EXPECT_TRUE(faults.empty()) << faults.front();
  int32_t found = 0;
  // 1599 is 8 * 200 - 1, the last of 1600 keys numbered from zero.
  SharedFindKey(*f, 1, found, "K001599");
  EXPECT_TRUE(EngineStatus.Ok);
  CloseRecordFile(f);

  tx::testing::ProgramRun check;
  check.program = std::string(TX_BIN_DIR) + "/txdb";
  check.arguments = {"check", Name("COUNTER")};
  tx::testing::ProgramResult result = tx::testing::RunProgram(check);
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
}

INSTANTIATE_TEST_SUITE_P(Opens, MultiNodeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Journaled" : "Plain"; });

}  // namespace
}  // namespace tx::engine
