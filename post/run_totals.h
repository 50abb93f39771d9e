// The run totals of a post-processor: the bytes and the number of the files it counted.
//
// Invariants:
//   1. 0 <= runBytes <= 2147483647 and 0 <= runFiles <= 32767: a total that would pass its
//      field's top stays there, never wrapping to a negative figure.
//   2. A file of 2 GiB or more counts with its size capped at 2147483647.
#pragma once

#include <cstdint>
#include <string_view>

#include "bbsdb/user_db.h"

namespace tx::post {

struct RunTotals {
  int32_t runBytes = 0;
  int16_t runFiles = 0;
};

// Counts one file of `size` bytes (a negative size counts as 0).
void AddFile(RunTotals& totals, int64_t size);

// runBytes divided by 1024, the remainder dropped.
int32_t Kilobytes(const RunTotals& totals);

// After the loop: when runFiles > 0, AddTransferStats for the caller `name` with the kilobytes,
// runFiles, the failed-file pair and `kind`; nothing when no file was counted.
void AddRunToCaller(const RunTotals& totals, std::string_view name, int16_t failedBytes,
                    int16_t failedCount, bbsdb::TransferKind kind);

}  // namespace tx::post
