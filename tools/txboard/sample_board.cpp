#include "tools/txboard/sample_board.h"

#include <span>
#include <vector>

#include "frame/board_records.h"
#include "platform/dos_error.h"
#include "platform/files.h"

namespace tx::txboard {

namespace {

using Bytes = std::vector<uint8_t>;

template <std::size_t N>
void Append(Bytes& out, const std::array<uint8_t, N>& record) {
  out.insert(out.end(), record.begin(), record.end());
}

Bytes Makewild() {
  frame::MakewildRecord makewild;
  makewild.fileDbPath = "C:\\DB\\";
  makewild.userDbPath = "C:\\DB\\";
  makewild.nodeInfoPath = "C:\\";
  makewild.networkType = 0;
  makewild.openMode = 0;
  makewild.defaultNode = 1;
  makewild.areaCount = 3;
  makewild.userTailCount = 0;
  makewild.defaultComPort = 0;  // no serial port: the programs run locally
  Bytes bytes;
  Append(bytes, frame::EncodeMakewild(makewild));
  return bytes;
}

Bytes NodeInfo() {
  const char* const callers[] = {"Sysop", "Alice Caller", "Bob Uploader", ""};
  Bytes bytes;
  for (const char* caller : callers) {
    frame::NodeInfoRecord node;
    node.callerName = caller;
    node.nodeRate = 100;
    node.markDay = 46000;
    node.markSeconds = 43200;
    Append(bytes, frame::EncodeNodeInfo(node));
  }
  return bytes;
}

Bytes FileAreas() {
  const std::pair<const char*, const char*> areas[] = {
      {"General Files", "C:\\FILES\\GENERAL\\"},
      {"Utilities", "C:\\FILES\\UTILS\\"},
      {"New Uploads", "C:\\FILES\\UPLOADS\\"},
  };
  Bytes bytes;
  for (const auto& [name, path] : areas) {
    frame::FileAreaRecord area;
    area.areaName = name;
    area.areaPath = path;
    Append(bytes, frame::EncodeFileArea(area));
  }
  return bytes;
}

Bytes SecLevels() {
  struct Level {
    const char* name;
    std::vector<uint16_t> access;
    std::vector<uint16_t> upload;
  };
  const Level levels[] = {
      {"NEW", {1}, {3}},
      {"MEMBER", {1, 2}, {2, 3}},
      {"SYSOP", {1, 2, 3}, {1, 2, 3}},
  };
  Bytes bytes;
  for (const auto& l : levels) {
    frame::SecLevelRecord level;
    level.levelName = l.name;
    for (uint16_t a : l.access) frame::AddAreaToSet(level.accessAreas, a);
    for (uint16_t a : l.upload) frame::AddAreaToSet(level.uploadAreas, a);
    Append(bytes, frame::EncodeSecLevel(level));
  }
  return bytes;
}

// 0, or the DOS error of the create, write or close.
int WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes) {
  platform::FileHandle handle = platform::kNoHandle;
  int dosError = platform::CreateFile(path, handle);
  if (dosError != platform::kDosOk) return dosError;
  uint32_t written = 0;
  dosError = platform::WriteFile(handle, bytes, written);
  const int closeError = platform::CloseFile(handle);
  if (dosError == platform::kDosOk && written != bytes.size()) {
    dosError = platform::kDosGeneralFailure;
  }
  return dosError != platform::kDosOk ? dosError : closeError;
}

}  // namespace

bool WriteSampleConfiguration(const std::string& directory, std::string& failure) {
  const std::pair<const char*, Bytes> files[] = {
      {"MAKEWILD.DAT", Makewild()},
      {"NODEINFO.DAT", NodeInfo()},
      {"FILEAREA.DAT", FileAreas()},
      {"SECLEVEL.DAT", SecLevels()},
  };
  for (const auto& [name, bytes] : files) {
    const int dosError = WriteWholeFile(directory + "/" + name, bytes);
    if (dosError != platform::kDosOk) {
      failure = std::string(name) + ": DOS error " + std::to_string(dosError);
      return false;
    }
  }
  return true;
}

}  // namespace tx::txboard
