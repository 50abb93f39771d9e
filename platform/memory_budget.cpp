#include "platform/memory_budget.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "platform/environment.h"

namespace tx::platform {

namespace {

constexpr uint32_t kDefaultKilobytes = 131072;
// The largest budget the 32-bit byte counts hold (4 GiB less 1 KiB); a larger setting is cut.
constexpr uint32_t kMaxKilobytes = UINT32_MAX / 1024;

struct Budget {
  bool started = false;
  uint32_t total = 0;
  uint32_t reserved = 0;
};

Budget budget;

// TX_MEMORY_KB as a whole number of kilobytes; unset means the default. A malformed setting
// (also a negative one) means the default, a larger one than the maximum the maximum, each with
// a warning.
uint32_t ConfiguredKilobytes() {
  std::string text;
  if (!Setting("TX_MEMORY_KB", text)) return kDefaultKilobytes;
  uint64_t kilobytes = 0;
  const char* last = text.data() + text.size();
  auto [end, error] = std::from_chars(text.data(), last, kilobytes);
  const bool tooLarge = error == std::errc::result_out_of_range;
  if (text.empty() || end != last || (error != std::errc() && !tooLarge)) {
    WarnSetting("TX_MEMORY_KB", "not a whole number of kilobytes; the default " +
                                    std::to_string(kDefaultKilobytes) + " is used");
    return kDefaultKilobytes;
  }
  if (tooLarge || kilobytes > kMaxKilobytes) {
    WarnSetting("TX_MEMORY_KB", "above the maximum " + std::to_string(kMaxKilobytes) +
                                    "; the maximum is used");
    return kMaxKilobytes;
  }
  return static_cast<uint32_t>(kilobytes);
}

Budget& StartedBudget() {
  if (!budget.started) {
    budget.total = ConfiguredKilobytes() * 1024;
    budget.started = true;
  }
  return budget;
}

}  // namespace

uint32_t FreeMemory() {
  Budget& b = StartedBudget();
  return b.reserved >= b.total ? 0 : b.total - b.reserved;
}

uint32_t LargestFreeBlock() { return FreeMemory(); }

bool ReserveMemory(uint32_t bytes) {
  if (bytes > FreeMemory()) return false;
  budget.reserved += bytes;
  return true;
}

void ReleaseMemory(uint32_t bytes) {
  Budget& b = StartedBudget();
  b.reserved = bytes > b.reserved ? 0 : b.reserved - bytes;
}

void SetMemoryBudget(uint32_t bytes) {
  StartedBudget().total = bytes;
}

void* MapZeroedBlock(size_t bytes) {
  if (bytes == 0) return nullptr;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void UnmapZeroedBlock(void* block, size_t bytes) {
  if (block != nullptr) munmap(block, bytes);
}

void MakeReady(ZeroedStretch& stretch, size_t end) {
  constexpr size_t kFirstPiece = 64 * 1024;
  constexpr size_t kLargestPiece = 1024 * 1024;
  constexpr uintptr_t kHostPage = 4096;
  if (end <= stretch.Ready) return;
  size_t piece = std::clamp(stretch.Ready, kFirstPiece, kLargestPiece);
  piece = std::min(std::max(piece, end - stretch.Ready), stretch.Bytes - stretch.Ready);
  // madvise takes whole pages: from the page holding the first byte not ready yet.
  uintptr_t first = reinterpret_cast<uintptr_t>(stretch.Start + stretch.Ready);
  uintptr_t start = first & ~(kHostPage - 1);
  madvise(reinterpret_cast<void*>(start), piece + (first - start), MADV_POPULATE_WRITE);
  stretch.Ready += piece;
}

}  // namespace tx::platform
