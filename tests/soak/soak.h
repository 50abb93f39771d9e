// The multi-node soak: several nodes of one board (network type 2) running TXSETUL, TXPOSTUL and
// TXPOSTDL at once, each with a scripted caller on a pseudo-terminal, round after round in each
// of the three open modes (plain, flush after each write, journaled). In journaled rounds a run
// is now and then killed at a random moment, and now and then, the moment a journal stands in a
// dialog file (a change under way), every node's run at once, so that the node making the change
// dies inside it; the next node to open the database replays what it left. In every round a
// run is now and then killed while it waits at a prompt for its caller (no change under way).
//
// What must hold at the end:
//   1. txdb check finds no damage in ALLUSERS or ALLFILES, and both open.
//   2. Every upload of a completed TXPOSTUL run is in ALLFILES exactly once; a killed run's
//      uploads at most once; no name twice.
//   3. Every download of a completed TXPOSTDL run counted exactly once: a file's count rose by
//      its completed downloads plus at most its killed ones.
//   4. Every caller's upload and download figures rose by the sum of his completed runs plus
//      the whole contribution of some of his killed runs (those killed after their update).
// Kills are kept to journaled rounds: without the journal a change cut short is not undone, so
// an index may miss its record, as the open modes say.
#pragma once

#include <string>
#include <vector>

namespace tx::testing {

struct SoakOptions {
  std::string binDir;      // the programs and txdb
  std::string boardDir;    // an empty directory; the board is laid out there
  int nodes = 8;
  int rounds = 3;          // round r runs in open mode r % 3
  int visitsPerRound = 1;  // per node: TXSETUL, a transfer, TXPOSTUL, TXPOSTDL
  int killPercent = 20;    // of the runs of a journaled round, killed at a random moment
  bool strikes = true;     // kill every node's run at once while a change is under way
  int dialogueKillPercent = 10;  // of TXSETUL and TXPOSTUL runs, killed at a prompt
  unsigned seed = 1;
};

struct SoakFigures {
  int runs = 0;
  int completed = 0;
  int killed = 0;
  int strikes = 0;                  // kills of every running node while a change was under way
  int uploadsAdded = 0;             // files of completed TXPOSTUL runs
  int downloadsCounted = 0;         // files of completed TXPOSTDL runs
  int killedRunsThatLanded = 0;     // killed after their caller's figures were updated
  int checks = 0;                   // txdb checks run, all clean
  std::vector<std::string> faults;  // empty when every invariant held
};

// Lays out the board and runs the soak; the figures say what happened and what failed.
SoakFigures RunSoak(const SoakOptions& options);

}  // namespace tx::testing
