// Board nodes as processes of their own for the multi-node tests: node_worker (its header says
// what each does) started once per station, and their ends collected.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tx::engine {

// Stations 1..count, each doing `increments` locked increments on `db`.
std::vector<pid_t> StartNodeWorkers(const std::string& db, int count, int increments,
                                    bool journaled);
// The exit status of each (128 + the signal for one a signal ended), in the order given.
std::vector<int> WaitForNodeWorkers(const std::vector<pid_t>& nodes);
// The exit status of a process waitpid reported.
int ExitStatusOf(int waitStatus);

}  // namespace tx::engine
