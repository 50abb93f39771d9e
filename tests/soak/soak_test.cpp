// The soak's short form: eight nodes, two visits each in each open mode, runs killed while they
// wait at a prompt, and in the journaled round at random moments and inside changes (tx_soak is
// the long form).
#include <gtest/gtest.h>

#include "tests/soak/soak.h"
#include "tests/support/temp_dir.h"

namespace tx::testing {
namespace {

TEST(Soak, EightNodesAtOnceKeepEveryUploadDownloadAndFigure) {
  TempDir board;
  SoakOptions options;
  options.binDir = TX_BIN_DIR;
  options.boardDir = board.path().string();
  options.rounds = 3;
  options.visitsPerRound = 2;
  options.killPercent = 30;
  options.strikes = true;
  options.dialogueKillPercent = 30;
  SoakFigures figures = RunSoak(options);
  for (const std::string& fault : figures.faults) ADD_FAILURE() << fault;
  EXPECT_EQ(figures.runs, figures.completed + figures.killed);
  EXPECT_GT(figures.completed, 3 * 8) << "most runs complete";
  EXPECT_GT(figures.killed, 0);
  EXPECT_GT(figures.uploadsAdded, 0);
  EXPECT_GT(figures.downloadsCounted, 0);
  EXPECT_EQ(figures.checks, 6);
}

}  // namespace
}  // namespace tx::testing
