// DOS paths from the board's records or a caller, resolved on drive C: mapped to a small tree.
// A DOS path (a drive letter, a leading "\", or relative to a working directory on the drive)
// never resolves to a place outside the drive; an unmapped drive, or a path holding a NUL, never
// resolves.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "platform/dos_path.h"

namespace tx::fuzz {

namespace {

namespace fs = std::filesystem;

// Drive C: with a few directories and files in mixed case; the working directory C:\BBS.
const fs::path& DriveRoot() {
  static const fs::path root = [] {
    fs::path drive = ScratchDirectory() / "drive";
    fs::create_directories(drive / "BBS" / "files");
    fs::create_directories(drive / "Bbs2" / "Sub");
    WriteBytes(drive / "BBS" / "files" / "ReadMe.TXT", {});
    WriteBytes(drive / "Bbs2" / "..x", {});
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      unsetenv((std::string("TX_DRIVE_") + letter).c_str());
    }
    setenv("TX_DRIVE_C", drive.c_str(), 1);
    Require(chdir((drive / "BBS").c_str()) == 0, "no working directory");
    return drive;
  }();
  return root;
}

// The path the host sees (up to a NUL), with "." and ".." taken lexically; no component of the
// drive is a link, so this is where the path leads.
std::vector<std::string> LexicalComponents(std::string_view hostPath) {
  hostPath = hostPath.substr(0, hostPath.find('\0'));
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= hostPath.size()) {
    size_t end = hostPath.find('/', start);
    if (end == std::string_view::npos) end = hostPath.size();
    std::string_view part = hostPath.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

bool LiesOnDrive(std::string_view hostPath) {
  std::string absolute(hostPath);
  if (absolute.empty() || absolute[0] != '/') absolute = (DriveRoot() / "BBS").string() + "/" + absolute;
  std::vector<std::string> path = LexicalComponents(absolute);
  std::vector<std::string> root = LexicalComponents(DriveRoot().string());
  if (path.size() < root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i) {
    if (path[i] != root[i]) return false;
  }
  return true;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

void FuzzDosPath(const uint8_t* data, size_t size) {
  DriveRoot();
  std::string_view path(reinterpret_cast<const char*>(data), size);
  std::string host;
  bool resolved = platform::ResolvePath(path, host);
  bool hostForm = !path.empty() && path[0] == '/';
  bool withDrive = path.size() >= 2 && path[1] == ':' && Upper(path[0]) >= 'A' && Upper(path[0]) <= 'Z';
  Require(!resolved || path.find('\0') == std::string_view::npos, "a path holding a NUL resolved");
  if (withDrive && Upper(path[0]) != 'C') {
    Require(!resolved, "an unmapped drive resolved");
  } else if (resolved && !hostForm) {
    Require(LiesOnDrive(host), "a DOS path resolved outside its drive");
  }
  if (resolved && !hostForm && host.find('\0') == std::string::npos) {
    std::string dos = platform::DosFormOfDirectory(host[0] == '/' ? host : fs::absolute(host).string());
    Require(dos.rfind("C:\\", 0) == 0, "a directory on the drive has no DOS form");
  }

  std::string component;
  if (platform::OutsideFileName(path, component)) {
    Require(!component.empty() && component != "." && component != "..",
            "an outside name that is a directory");
    Require(component.find_first_of(std::string_view("\\/:\0", 4)) == std::string::npos,
            "an outside name with a separator");
  }
}

}  // namespace tx::fuzz
