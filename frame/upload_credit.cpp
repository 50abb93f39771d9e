/*
 * Credits upload time by moving a node's time mark. With nodeRate 1000, a file of 100000 bytes
 * gives 33 minutes or 1980 seconds; a mark at 85000 becomes 86980 and rolls to 580 on the next
 * day.
 */
#include "frame/upload_credit.h"

namespace tx::frame {

namespace {

constexpr int32_t kLastSecondOfDay = 86399;
constexpr int32_t kSecondsPerDay = 86400;

// The 32-bit quotient; the one quotient that leaves 32 bits (-2^31 div -1) wraps as it would
// there.
int32_t Divide32(int32_t dividend, int32_t divisor) {
  // Dividing in 64 bits avoids the undefined 32-bit overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(dividend) / divisor));
}

int32_t Wrap32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

}  // namespace

void AdvanceTimeMark(NodeInfoRecord& node, int32_t fileSize) {
  const int32_t divisor = static_cast<int32_t>(node.nodeRate * 3u);
  // As 3 is odd, the wrapped product is zero only for nodeRate 0.
  if (divisor == 0) return;
  const int32_t minutes = Divide32(fileSize, divisor);
  const int32_t credit = Wrap32(int64_t{minutes} * 60);
  const int32_t t = Wrap32(int64_t{static_cast<int32_t>(node.markSeconds)} + credit);
  if (t > kLastSecondOfDay) {
    node.markDay = static_cast<uint16_t>(node.markDay + 1);
    node.markSeconds = static_cast<uint32_t>(t - kSecondsPerDay);
  } else {
    node.markSeconds = static_cast<uint32_t>(t);
  }
}

}  // namespace tx::frame
