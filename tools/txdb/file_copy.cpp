/*
 * Copies file content in pieces through the engine's block calls, so a large file need not fit in
 * memory: CopyWholeFile opens both ends, and CopyContent moves the bytes and reports progress.
 */
#include "tools/txdb/file_copy.h"

#include <algorithm>
#include <vector>

#include "tools/txdb/progress.h"

namespace tx::txdb {

namespace {

constexpr uint32_t kCopyPiece = 1 << 16;

}  // namespace

bool CopyContent(engine::DosFile& from, engine::DosFile& to, uint32_t& size, bool (*stop)()) {
  bool ok = engine::SeekDosFileEnd(from, size);
  StartProgress("writing " + to.Name + ", bytes", size);
  std::vector<uint8_t> piece;
  bool stopped = false;
  for (uint32_t at = 0; ok && at < size; at += kCopyPiece) {
    AdvanceProgress(at);
    stopped = stop != nullptr && stop();
    if (stopped) break;
    // The last piece may be shorter: 150000 bytes go as 65536, 65536 and 18928.
    piece.resize(std::min(kCopyPiece, size - at));
    ok = engine::ReadBlock(from, at, piece) && engine::WriteBlock(to, at, piece);
  }
  EndProgress();
  return ok && !stopped;
}

bool CopyWholeFile(const std::string& from, const std::string& to) {
  engine::DosFile source, copy;
  engine::SetUpDosFile(source, from);
  engine::SetUpDosFile(copy, to);
  uint32_t size = 0;
  bool ok = engine::OpenDosFileForReading(source) && engine::CreateDosFile(copy) &&
            CopyContent(source, copy, size, nullptr);
  // The chain above stops at its first failure, so the handles tell which files need closing.
  if (source.Handle != platform::kNoHandle) engine::CloseDosFile(source);
  if (copy.Handle != platform::kNoHandle) engine::CloseDosFile(copy);
  return ok;
}

}  // namespace tx::txdb
