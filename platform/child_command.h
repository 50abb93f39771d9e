// Running a child program and waiting for it (the upload scan's command).
//
// The child is started with its arguments as separate strings: no shell ever parses them, and the
// program is never searched for. It gets:
//   1. standard input /dev/null;
//   2. standard output and error the program's own, except where one is the caller's line (a
//      line a TX_COM<n> setting names, or the port's line, closed for the child's run) or not
//      open: that one is /dev/null, so the child never talks to the caller;
//   3. no other descriptor of the program (the databases' locks stay the program's alone);
//   4. the program's working directory and environment, none blocked, every signal at its default
//      but SIGHUP: the program ignores hang-ups, and so does its child, so that a caller hanging
//      up cannot cut the upload scan short (its marker would never be left).
// The program waits for the child's end, whatever it is: an exit of any status or a signal, and
// tells the two apart.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tx::platform {

enum class ChildEnd : uint8_t { Exited, KilledBySignal, CouldNotStart };

struct ChildOutcome {
  ChildEnd end = ChildEnd::CouldNotStart;
  int signal = 0;  // the signal that ended it, for KilledBySignal
};

// Runs the host program `program` with argv[0] = `program` followed by `arguments`, and waits for
// it. CouldNotStart when it cannot be executed (missing, not executable, no memory for it).
ChildOutcome RunChildCommand(const std::string& program, std::span<const std::string> arguments);

// The host directory of the running program's own binary, without a trailing "/". False when the
// host cannot tell it.
bool ProgramDirectory(std::string& directory);

// True when `path` (DOS or host form, mapped by ResolvePath) names a regular file, following a
// symbolic link; `hostPath` is then its absolute host form. A directory, a FIFO or a device is not
// one.
bool FindRegularFile(std::string_view path, std::string& hostPath);

// True when `a` and `b` (DOS or host forms, mapped by ResolvePath) name one and the same entry
// of the host, however each is spelled (links, letter case, "." and ".." components).
bool SameEntry(std::string_view a, std::string_view b);

}  // namespace tx::platform
