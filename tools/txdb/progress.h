// How far txdb's long work is, on one line of standard error that updates in place, while
// standard error is a terminal (a sysop watching); through a pipe or into a file nothing is
// written. The line is drawn when a step starts and then at most four times a second, and
// cleared when the step ends, so the report on standard output is never mixed with it.
// Process-wide, as txdb runs one command per process.
#pragma once

#include <cstdint>
#include <string_view>

namespace tx::txdb {

// A step of `total` units (0: no count known) named `what` ("check: reading records").
void StartProgress(std::string_view what, uint64_t total);
// `done` units of the step are done.
void AdvanceProgress(uint64_t done);
// Clears the line; nothing when no step is shown.
void EndProgress();

}  // namespace tx::txdb
