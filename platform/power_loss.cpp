/*
 * Keeps, per host path, the bytes a file held at its last commit and the writes and cuts noted
 * since, while the real file already holds them all. PowerFail replays onto the committed bytes
 * whichever changes the rule keeps and overwrites the real file with the result. TrackFileOf has
 * to run before a change reaches the file, because it takes the present content as committed.
 * Notes for a file that is not tracked are dropped.
 */
#include "platform/power_loss.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace tx::platform {

namespace {

constexpr int64_t kSectorSize = 512;

// One write or cut the disk may not have seen yet.
struct PendingChange {
  int64_t position = 0;  // a cut: the new length
  std::vector<uint8_t> bytes;
  bool cut = false;
};

// `pending` stays in the order of the calls, so where two kept writes overlap the later one wins.
struct TrackedFile {
  std::vector<uint8_t> committed;
  std::vector<PendingChange> pending;
};

struct Simulation {
  bool running = false;
  std::map<std::string, TrackedFile> files;  // by the file's host path
};

Simulation simulation;

// Reads with pread, which leaves the handle's own file position alone. A read that fails or ends
// early yields the bytes got so far.
std::vector<uint8_t> ContentOf(FileHandle handle) {
  struct stat info;
  if (fstat(handle, &info) != 0) return {};
  std::vector<uint8_t> content(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < content.size()) {
    ssize_t got = pread(handle, content.data() + done, content.size() - done,
                        static_cast<off_t>(done));
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  content.resize(done);
  return content;
}

TrackedFile* Tracked(FileHandle handle) {
  auto found = simulation.files.find(HostPathOf(handle));
  return found == simulation.files.end() ? nullptr : &found->second;
}

// A write beyond the end fills the gap with zeros: 10 bytes at 200 on a 100-byte image give 210
// bytes, 100 to 199 zero.
void ApplyWrite(std::vector<uint8_t>& image, int64_t position, std::span<const uint8_t> bytes) {
  size_t end = static_cast<size_t>(position) + bytes.size();
  if (image.size() < end) image.resize(end, 0);
  std::copy(bytes.begin(), bytes.end(), image.begin() + position);
}

// The pieces of a pending write that reached the disk under `rule`.
void ApplyKept(std::vector<uint8_t>& image, const PendingChange& change, PowerLossRule rule,
               std::mt19937& draw) {
  // The draw is made only under RandomSubset, one per change, so a seed repeats its outcome for
  // the same changes.
  bool whole = rule == PowerLossRule::KeepAll || (rule == PowerLossRule::RandomSubset && draw() % 2);
  if (change.cut) {
    if (whole || (rule == PowerLossRule::TornSectors && draw() % 2)) {
      image.resize(static_cast<size_t>(change.position), 0);
    }
    return;
  }
  if (whole) return ApplyWrite(image, change.position, change.bytes);
  if (rule != PowerLossRule::TornSectors) return;
  int64_t end = change.position + static_cast<int64_t>(change.bytes.size());
  for (int64_t at = change.position; at < end;) {
    // Pieces end at sector boundaries of the file, not of the write: 1000 bytes at 500 split into
    // 500-511, 512-1023 and 1024-1499.
    int64_t next = std::min(end, (at / kSectorSize + 1) * kSectorSize);
    if (draw() % 2) {
      ApplyWrite(image, at,
                 std::span(change.bytes).subspan(static_cast<size_t>(at - change.position),
                                                 static_cast<size_t>(next - at)));
    }
    at = next;
  }
}

bool Rewrite(const std::string& path, const std::vector<uint8_t>& image) {
  int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  // The cut comes after the write and removes the old tail when the image is shorter than the
  // file.
  bool ok = pwrite(descriptor, image.data(), image.size(), 0) == static_cast<ssize_t>(image.size()) &&
            ftruncate(descriptor, static_cast<off_t>(image.size())) == 0;
  return close(descriptor) == 0 && ok;
}

}  // namespace

void StartPowerLossSimulation() { simulation = Simulation{true, {}}; }

bool PowerFail(PowerLossRule rule, uint32_t seed) {
  std::mt19937 draw(seed);
  bool ok = true;
  for (auto& [path, file] : simulation.files) {
    std::vector<uint8_t> image = file.committed;
    for (const PendingChange& change : file.pending) ApplyKept(image, change, rule, draw);
    // Rewrite stands first so that one failure does not keep the remaining files from being
    // rewritten.
    ok = Rewrite(path, image) && ok;
  }
  simulation = Simulation{};
  return ok;
}

void StopPowerLossSimulation() { simulation = Simulation{}; }

bool PowerLossSimulated() { return simulation.running; }

void TrackFileOf(FileHandle handle) {
  std::string path = HostPathOf(handle);
  // A file already tracked keeps its committed bytes; reading them again here would count pending
  // writes as committed.
  if (path.empty() || simulation.files.contains(path)) return;
  simulation.files[path].committed = ContentOf(handle);
}

void NotePendingWrite(FileHandle handle, int64_t position, std::span<const uint8_t> bytes) {
  if (TrackedFile* file = Tracked(handle)) {
    file->pending.push_back({position, std::vector<uint8_t>(bytes.begin(), bytes.end()), false});
  }
}

void NotePendingCut(FileHandle handle, int64_t size) {
  if (TrackedFile* file = Tracked(handle)) file->pending.push_back({size, {}, true});
}

void NoteCommit(FileHandle handle) {
  if (TrackedFile* file = Tracked(handle)) {
    file->committed = ContentOf(handle);
    file->pending.clear();
  }
}

}  // namespace tx::platform
