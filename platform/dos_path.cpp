#include "platform/dos_path.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/environment.h"

namespace tx::platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsDriveLetter(char c) { return UpperAscii(c) >= 'A' && UpperAscii(c) <= 'Z'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string DriveSettingName(char letter) { return std::string("TX_DRIVE_") + UpperAscii(letter); }

// Every drive setting that maps no directory is warned about once, at the first path, used or
// not; such a drive finds nothing, as a drive without a mapping does.
void CheckDriveSettings() {
  static bool checked = false;
  if (checked) return;
  checked = true;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string root;
    if (!Setting(DriveSettingName(letter), root)) continue;
    struct stat info;
    if (root.empty()) {
      WarnSetting(DriveSettingName(letter), "empty; the drive is not mapped");
    } else if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      WarnSetting(DriveSettingName(letter), "not a directory; no path on the drive is found");
    }
  }
}

// The host directory TX_DRIVE_<letter> names, without trailing "/".
bool DriveRoot(char letter, std::string& root) {
  CheckDriveSettings();
  if (!Setting(DriveSettingName(letter), root) || root.empty()) return false;
  root = WithoutTrailingSlashes(root);
  return true;
}

std::string WorkingDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return ".";
  buffer.resize(buffer.find('\0'));
  return buffer;
}

std::string CanonicalPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string canonical = real;
  free(real);
  return canonical;
}

// True when `path` is `root` or lies below it; `rest` is then what follows the root ("" for it).
bool LiesUnder(std::string_view path, std::string_view root, std::string_view& rest) {
  if (root == "/") {
    if (path.empty() || path[0] != '/') return false;
    rest = path.substr(1);
    return true;
  }
  if (path.substr(0, root.size()) != root) return false;
  if (path.size() == root.size()) {
    rest = {};
    return true;
  }
  if (path[root.size()] != '/') return false;
  rest = path.substr(root.size() + 1);
  return true;
}

// The mapped drive whose root holds `hostPath`; the longest root wins, then the first letter.
bool DriveHolding(std::string_view hostPath, char& letter, std::string& root, std::string& rest) {
  size_t bestLength = 0;
  bool found = false;
  for (char candidate = 'A'; candidate <= 'Z'; ++candidate) {
    std::string written;
    if (!DriveRoot(candidate, written)) continue;
    for (const std::string& form : {written, CanonicalPath(written)}) {
      std::string_view below;
      if (!LiesUnder(hostPath, form, below) || (found && form.size() <= bestLength)) continue;
      found = true;
      bestLength = form.size();
      letter = candidate;
      root = written;
      rest = std::string(below);
    }
  }
  return found;
}

std::string Join(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

// `name` as it stands in `directory`: as written when that exists, else the first entry (in byte
// order) equal to it without regard to ASCII case, else as written.
std::string MatchComponent(const std::string& directory, std::string_view name) {
  struct stat info;
  if (name == "." || name == ".." || lstat(Join(directory, name).c_str(), &info) == 0) {
    return std::string(name);
  }
  DIR* entries = opendir(directory.empty() ? "." : directory.c_str());
  if (entries == nullptr) return std::string(name);
  std::string match;
  while (dirent* entry = readdir(entries)) {
    std::string_view candidate = entry->d_name;
    if (SameIgnoringCase(candidate, name) && (match.empty() || candidate < match)) {
      match = candidate;
    }
  }
  closedir(entries);
  return match.empty() ? std::string(name) : match;
}

// The depth of a host path that lies on no drive: ".." follows the host's rules there.
constexpr int kNoDrive = -1;

int ComponentCount(std::string_view path) {
  int count = 0;
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) ++count;
    start = end + 1;
  }
  return count;
}

// Follows component `name` in the depth count; false for ".." at a drive's root, which has no
// parent on DOS.
bool StepDepth(std::string_view name, int& depth) {
  if (depth == kNoDrive || name == ".") return true;
  if (name != "..") {
    ++depth;
    return true;
  }
  if (depth == 0) return false;
  --depth;
  return true;
}

// Appends the components of `rest` to `base`, each matched in the directory built so far.
// `depth` counts the components of `base` below its drive's root (kNoDrive: on no drive), so
// that no path climbs out of its drive.
bool WalkComponents(std::string base, int depth, std::string_view rest, std::string& walked) {
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view name = rest.substr(start, end - start);
    if (!name.empty()) {
      if (!StepDepth(name, depth)) return false;
      base = Join(base, MatchComponent(base, name));
    }
    start = end + 1;
  }
  if (!rest.empty() && IsSeparator(rest.back()) && !base.empty() && base.back() != '/') {
    base += '/';
  }
  walked = base;
  return true;
}

// How deep the working directory lies below the drive holding it, kNoDrive outside every drive.
int WorkingDirectoryDepth(const std::string& working, char& letter) {
  std::string root, rest;
  if (!DriveHolding(working, letter, root, rest)) return kNoDrive;
  return ComponentCount(rest);
}

// The root of the current drive: the mapped drive whose root holds the working directory.
std::string CurrentDriveRoot(int& depth) {
  char letter;
  std::string root, rest;
  std::string working = WorkingDirectory();
  depth = DriveHolding(working, letter, root, rest) ? 0 : kNoDrive;
  return depth == 0 ? root : "/";
}

// The directory a path on drive `letter` starts from, and its depth below the drive's root: its
// root for "X:\...", else the working directory when it lies on that drive, else the root.
std::string DriveBase(char letter, const std::string& root, bool fromRoot, int& depth) {
  depth = 0;
  if (fromRoot) return root;
  char holder;
  std::string working = WorkingDirectory();
  int workingDepth = WorkingDirectoryDepth(working, holder);
  if (workingDepth != kNoDrive && holder == UpperAscii(letter)) {
    depth = workingDepth;
    return working;
  }
  return root;
}

}  // namespace

bool ResolvePath(std::string_view path, std::string& hostPath) {
  if (path.find('\0') != std::string_view::npos) return false;
  int depth = kNoDrive;
  if (!path.empty() && path[0] == '/') {
    return WalkComponents("/", depth, path.substr(1), hostPath);
  }
  if (path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0])) {
    std::string root;
    if (!DriveRoot(path[0], root)) return false;
    std::string_view rest = path.substr(2);
    bool fromRoot = !rest.empty() && IsSeparator(rest[0]);
    std::string base = DriveBase(path[0], root, fromRoot, depth);
    return WalkComponents(base, depth, rest, hostPath);
  }
  if (!path.empty() && path[0] == '\\') {
    std::string base = CurrentDriveRoot(depth);
    return WalkComponents(base, depth, path.substr(1), hostPath);
  }
  std::string working = WorkingDirectory();
  char holder;
  return WalkComponents(working, WorkingDirectoryDepth(working, holder), path, hostPath);
}

std::string DosFormOfDirectory(std::string_view hostDirectory) {
  std::string directory = WithoutTrailingSlashes(std::string(hostDirectory));
  char letter;
  std::string root, rest;
  if (!DriveHolding(directory, letter, root, rest)) return directory;
  std::string dos{letter, ':', '\\'};
  for (char c : rest) dos += c == '/' ? '\\' : c;
  return dos;
}

std::string CurrentDirectoryDosForm() { return DosFormOfDirectory(WorkingDirectory()); }

bool OutsideFileName(std::string_view name, std::string& component) {
  // The host stops a name at a NUL, so it ends a directory as the separators do.
  size_t last = name.find_last_of(std::string_view("\\/:\0", 4));
  std::string_view tail = last == std::string_view::npos ? name : name.substr(last + 1);
  if (tail.empty() || tail == "." || tail == "..") return false;
  component = tail;
  return true;
}

}  // namespace tx::platform
