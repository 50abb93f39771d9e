// The upload credit: moving the node's time mark forward for one uploaded file.
#pragma once

#include <cstdint>

#include "frame/board_records.h"

namespace tx::frame {

// minutes := fileSize div (nodeRate * 3); markSeconds += minutes * 60; a time past 86399 rolls
// over once into the next day (t - 86400, whatever the size of t). All arithmetic is 32-bit,
// wrapping as the board's does. A nodeRate of 0 gives no credit: the record stays as it is.
void AdvanceTimeMark(NodeInfoRecord& node, int32_t fileSize);

}  // namespace tx::frame
