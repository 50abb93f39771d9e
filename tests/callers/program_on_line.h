// A program of the board started with a pseudo-terminal as its caller's line: the caller's
// modem is the master, held here; the program's serial driver opens the slave as COM1
// (TX_COM1, WCPORTID=1). Used by the programs a person or a script drives as the caller
// (tx_caller_bridge, tx_scripted_caller) and by the soak.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tx::testing {

struct ProgramOnLine {
  int master = -1;  // the caller's end
  int slave = -1;   // held open so that the line stays up between the program's opens
  pid_t pid = -1;
};

// Starts argv[0] (a path) with the process's environment plus TX_COM1 and WCPORTID=1 and the
// `extra` NAME=VALUE entries, standard input /dev/null (no local keys), standard output
// `screenFd` (a terminal shows the live local screen; -1: /dev/null), in `directory` (empty: the
// current one). The slave starts raw, so nothing typed before the program opens it is echoed.
// False with errno set when the pseudo-terminal or the process cannot be made.
bool StartOnLine(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                 const std::string& directory, int screenFd, ProgramOnLine& run);

// Waits for the program's end: its exit status, or 128 + the signal that ended it. Closes the
// line.
int WaitForEnd(ProgramOnLine& run);

// True when the program has ended; `status` as WaitForEnd gives it. The line stays open, so that
// what the program sent last can still be read; CloseLine ends it.
bool Ended(ProgramOnLine& run, int& status);
void CloseLine(ProgramOnLine& run);

// Writes all of `bytes` to `descriptor`; false when it cannot.
bool WriteAll(int descriptor, const std::string& bytes);

}  // namespace tx::testing
