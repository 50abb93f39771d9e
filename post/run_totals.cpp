/*
 * Keeps the run's capped totals and passes them on to the caller's user record.
 */
#include "post/run_totals.h"

#include <algorithm>
#include <limits>

namespace tx::post {

void AddFile(RunTotals& totals, int64_t size) {
  constexpr int64_t kTopBytes = std::numeric_limits<int32_t>::max();
  const int64_t bytes = std::clamp<int64_t>(size, 0, kTopBytes);
  // The sum is formed in 64 bits, so two figures of at most 2147483647 cannot overflow before the
  // cap.
  totals.runBytes = static_cast<int32_t>(std::min(kTopBytes, totals.runBytes + bytes));
  if (totals.runFiles < std::numeric_limits<int16_t>::max()) ++totals.runFiles;
}

// Three files of 512 bytes give 1, as only the sum is divided.
int32_t Kilobytes(const RunTotals& totals) { return totals.runBytes / 1024; }

void AddRunToCaller(const RunTotals& totals, std::string_view name, int16_t failedBytes,
                    int16_t failedCount, bbsdb::TransferKind kind) {
  if (totals.runFiles <= 0) return;
  bbsdb::AddTransferStats(name, Kilobytes(totals), totals.runFiles, failedBytes, failedCount,
                          kind);
}

}  // namespace tx::post
