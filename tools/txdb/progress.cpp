/*
 * Draws one progress line on standard error, and only when that is a terminal: StartProgress sets
 * the shared step, AdvanceProgress redraws it and EndProgress wipes it. There is a single step, so
 * two cannot overlap.
 */
#include "tools/txdb/progress.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/host.h"

namespace tx::txdb {

namespace {

constexpr uint64_t kRedrawMilliseconds = 250;

struct Step {
  bool shown = false;
  std::string what;
  uint64_t total = 0;
  uint64_t drawnAt = 0;
};

Step step;

void Draw(uint64_t done) {
  std::string line = "\r";
  line += step.what;
  // Without a total only the label shows, which also avoids dividing by 0; 65536 of 150000 gives
  // 43%.
  if (step.total > 0) {
    line += ' ';
    line += std::to_string(done);
    line += " of ";
    line += std::to_string(step.total);
    line += " (";
    line += std::to_string(done * 100 / step.total);
    line += "%)";
  }
  line += "\x1b[K";  // the rest of a longer line before it goes
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  step.drawnAt = platform::MonotonicMilliseconds();
}

}  // namespace

void StartProgress(std::string_view what, uint64_t total) {
  step.shown = platform::StandardErrorIsTerminal();
  step.what = what;
  step.total = total;
  if (step.shown) Draw(0);
}

void AdvanceProgress(uint64_t done) {
  // Calls within 250 ms of the last drawing write nothing, so tight loops may call this freely.
  if (!step.shown || platform::MonotonicMilliseconds() - step.drawnAt < kRedrawMilliseconds) {
    return;
  }
  Draw(done);
}

void EndProgress() {
  if (!step.shown) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  step.shown = false;
}

}  // namespace tx::txdb
