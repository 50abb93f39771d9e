// The program's free memory.
//
// A process-wide budget stands for the DOS program's free memory: TX_MEMORY_KB kilobytes,
// default 131072 (128 MB, so that the page buffer, which takes half, holds the indexes of a
// board of 100,000 files), at most 4194303 (a larger setting is cut to it), read at the first
// call; a malformed setting is warned about (environment.h) and the default used. Whatever
// stands for a DOS heap block (the engine's handles and descriptors, page slots, held-lock
// blocks, the variable-record buffer, saved screen areas) is reserved here first, so a
// shortage is an error number, never a crash.
// A large block (the page buffer) comes from the host as zero pages that cost nothing until
// they are first written, so a big budget costs a program that touches little almost nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tx::platform {

uint32_t FreeMemory();
// The largest block that could be reserved now (the budget has no fragmentation: FreeMemory).
uint32_t LargestFreeBlock();
// Takes `bytes` from the budget; false (and nothing taken) when fewer are left.
bool ReserveMemory(uint32_t bytes);
void ReleaseMemory(uint32_t bytes);
// Tests: sets the whole budget; what is reserved stays reserved.
void SetMemoryBudget(uint32_t bytes);

// A block of `bytes` zero bytes whose memory the host hands out page by page at first use;
// null when the host refuses. The caller reserves the bytes from the budget itself.
void* MapZeroedBlock(size_t bytes);
void UnmapZeroedBlock(void* block, size_t bytes);
// A stretch of such a block that is handed out from its start on (the page buffer's slots). A
// page the host hands out at its first touch costs a fault each 4 KB; MakeReady asks the host
// for the pages ahead of their first use a piece at a time instead, each piece as large as all
// before it (64 KB to 1 MB): a program that uses little gets little more than it uses, one that
// uses much gets it in few steps, and a stretch costs nothing before its first use.
struct ZeroedStretch {
  uint8_t* Start = nullptr;
  size_t Bytes = 0;
  size_t Ready = 0;  // [Start, Start + Ready) is ready
};
// Makes [Start, Start + end) ready (end at most Bytes). Nothing else changes when the host
// cannot: the pages then come one fault at a time.
void MakeReady(ZeroedStretch& stretch, size_t end);

}  // namespace tx::platform
