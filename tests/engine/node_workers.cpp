/*
 * Forks one child per station, all running at once, and has each exec node_worker; the pids
 * returned are then reaped one by one, in station order.
 */
#include "tests/engine/node_workers.h"

#include <sys/wait.h>
#include <unistd.h>

namespace tx::engine {

std::vector<pid_t> StartNodeWorkers(const std::string& db, int count, int increments,
                                    bool journaled) {
  std::vector<pid_t> nodes;
  for (int station = 1; station <= count; ++station) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string worker = std::string(TX_BIN_DIR) + "/../tests/node_worker";
      execl(worker.c_str(), worker.c_str(), db.c_str(), std::to_string(station).c_str(),
            std::to_string(increments).c_str(), journaled ? "journal" : "plain",
            static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit keeps the child from running the test process's exit
      // handlers or flushing its copied stdio buffers.
      _exit(127);
    }
    nodes.push_back(pid);
  }
  return nodes;
}

int ExitStatusOf(int waitStatus) {
  // Signal 9 gives 137, distinct from node_worker's own 0, 1 and 2.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

std::vector<int> WaitForNodeWorkers(const std::vector<pid_t>& nodes) {
  std::vector<int> statuses;
  for (pid_t pid : nodes) {
    int status = 0;
    waitpid(pid, &status, 0);
    statuses.push_back(ExitStatusOf(status));
  }
  return statuses;
}

}  // namespace tx::engine
