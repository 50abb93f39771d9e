// tx_soak BIN_DIR BOARD_DIR [ROUNDS [VISITS [KILL_PERCENT [SEED [STRIKES [PROMPT_KILL_PERCENT]]]]]]:
// the soak's long form (make soak). Prints its figures and every fault; exit status 1 when an
// invariant broke.
#include <cstdio>
#include <cstdlib>

#include "tests/soak/soak.h"

// Arguments are positional, so an optional one can be given only together with those before it;
// the ones left out keep the defaults of SoakOptions.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tx_soak BIN_DIR BOARD_DIR [ROUNDS [VISITS [KILL_PERCENT [SEED "
                         "[STRIKES [PROMPT_KILL_PERCENT]]]]]]\n");
    // Status 2 keeps a wrong call apart from status 1, which stands for a broken invariant.
    return 2;
  }
  tx::testing::SoakOptions options;
  options.binDir = argv[1];
  options.boardDir = argv[2];
  // atoi gives 0 for a word without leading digits, so "x" here asks for 0 rounds and not for the
  // default.
  if (argc > 3) options.rounds = std::atoi(argv[3]);
  if (argc > 4) options.visitsPerRound = std::atoi(argv[4]);
  if (argc > 5) options.killPercent = std::atoi(argv[5]);
  if (argc > 6) options.seed = static_cast<unsigned>(std::atoi(argv[6]));
  // A number and not a word: 0 turns strikes off, any other value turns them on.
  if (argc > 7) options.strikes = std::atoi(argv[7]) != 0;
  if (argc > 8) options.dialogueKillPercent = std::atoi(argv[8]);
  tx::testing::SoakFigures f = tx::testing::RunSoak(options);
  // The node count has no argument of its own, so the figure printed is the default of
  // SoakOptions.
  std::printf("soak: %d nodes, %d rounds (open modes 0, 1, 2 in turn), %d visits per node and round\n",
              options.nodes, options.rounds, options.visitsPerRound);
  std::printf("  runs %d: completed %d, killed %d (%d strikes while a change was under way; %d killed after their figures landed)\n",
              f.runs, f.completed, f.killed, f.strikes, f.killedRunsThatLanded);
  std::printf("  files uploaded by completed runs %d, downloads counted by completed runs %d\n",
              f.uploadsAdded, f.downloadsCounted);
  std::printf("  txdb checks %d, faults %zu\n", f.checks, f.faults.size());
  for (const std::string& fault : f.faults) std::printf("  FAULT: %s\n", fault.c_str());
  std::printf("soak: %d passed, %zu failed\n", f.checks, f.faults.size());
  return f.faults.empty() ? 0 : 1;
}
