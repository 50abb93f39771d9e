// txdb exec: operations read from standard input, one per line, each answered with one line
// (written and flushed before the next is read): "ok", "ok" and its results, or "err CODE" with
// the engine's error number. A line that is not a valid operation is answered "err 0" with a
// note on standard error. The database is reached through the multi-user layer, as the programs
// reach it, so a change needs "lock" first, also without a network.
#pragma once

#include <istream>
#include <string>

namespace tx::txdb {

struct ExecOptions {
  bool network = false;
  int networkType = 0;
  int station = 0;
  bool journal = false;
};

// Runs the session on `in`; returns the exit status (2 when the engine cannot start or the
// database left open at the end cannot be closed).
int Exec(const std::string& name, const ExecOptions& options, std::istream& in);

}  // namespace tx::txdb
