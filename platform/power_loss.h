// A simulated power loss, for tests: the host losing what its page cache never committed.
//
// While the simulation runs, every write and cut of a file stays pending until a commit of that
// file (through any of its handles); the process reads it back meanwhile, as from the page
// cache. When the power fails, each pending write is kept or dropped by the test's rule and the
// files are left as after a reboot. A file is tracked from its first write under the simulation,
// and what it held then counts as committed (so does a file CreateFile made or cut meanwhile,
// as it was just after). Erasing is not simulated.
// Nothing of this is in the product's path: the file calls only ask PowerLossSimulated(), false
// unless a test started the simulation.
#pragma once

#include <cstdint>
#include <span>

#include "platform/files.h"

namespace tx::platform {

enum class PowerLossRule : uint8_t {
  DropAll,       // nothing written since a file's last commit reached the disk
  KeepAll,       // everything did (what the death of the process alone leaves)
  RandomSubset,  // each pending write or cut did or did not, drawn from the seed
  TornSectors,   // each 512-byte sector of each pending write did or did not (a cut as a whole)
};
inline constexpr int kPowerLossRules = 4;

void StartPowerLossSimulation();
// The power fails now: every tracked file is rewritten as `rule` leaves it, and the simulation
// ends. False when a file could not be rewritten. The process must not go on using the files'
// contents it had: a test ends it, or closes everything without writing, before it reopens.
bool PowerFail(PowerLossRule rule, uint32_t seed);
// Ends the simulation without a loss: everything pending stays written.
void StopPowerLossSimulation();

// For the file calls.
bool PowerLossSimulated();
// Before a write or cut through `handle`: starts tracking its file.
void TrackFileOf(FileHandle handle);
void NotePendingWrite(FileHandle handle, int64_t position, std::span<const uint8_t> bytes);
void NotePendingCut(FileHandle handle, int64_t size);
// After a commit through `handle`: everything its file holds is on the disk.
void NoteCommit(FileHandle handle);

}  // namespace tx::platform
