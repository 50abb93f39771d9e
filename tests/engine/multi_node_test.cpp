/*
 * Runs several worker processes against one shared database and checks that no update is lost. The
 * parent creates the file with a single zeroed record and closes it, the workers then run to
 * completion, and the parent reopens the file to compare the totals and check its structure.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/btree.h"
#include "engine/check.h"
#include "platform/little_endian.h"
#include "tests/engine/multi_user_fixture.h"
#include "tests/engine/node_workers.h"
#include "tests/support/run_program.h"

namespace tx::engine {
namespace {

constexpr int kNodes = 8;
constexpr int kIncrements = 200;

class MultiNodeTest : public MultiUserTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MultiNodeTest, EightNodesCountExactlyAndSeeEachOthersKeys) {
  StartNetwork(NetShareCallerStation, 9);
  RecordFile* f = CreateShared("COUNTER", 32, {{7, 0}});
  Lock(*f);
  int32_t n = 0;
  // The counter must start at zero, since the final value is compared with the bare number of
  // increments.
  SharedAddRecord(*f, n, Filled(*f, 0));
  Unlock(*f);
  CloseRecordFile(f);

  for (int status :
       WaitForNodeWorkers(StartNodeWorkers(Name("COUNTER"), kNodes, kIncrements, GetParam()))) {
    EXPECT_EQ(status, 0);
  }

  f = OpenShared("COUNTER");
  std::vector<uint8_t> record(32);
  SharedGetRecord(*f, 1, record);
  // A lost update would leave less than 8 * 200 = 1600 here.
  EXPECT_EQ(GetI32(record, 0), kNodes * kIncrements);
  EXPECT_EQ(f->Descriptors[1].KeyCount, kNodes * kIncrements);
  std::vector<std::string> faults;
  ASSERT_TRUE(CheckDatabase(*f, faults));
  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(faults.empty()) << faults.front();
  int32_t found = 0;
  // With 1600 keys numbered from 0, the last is 1599.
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
