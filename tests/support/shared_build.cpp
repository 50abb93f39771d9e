#include "tests/support/shared_build.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace tx::testing {

namespace fs = std::filesystem;

namespace {

fs::path TestArea() {
  if (const char* dir = std::getenv("TX_TEST_TMPDIR")) return dir;
  return fs::temp_directory_path();
}

std::string Hex(size_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%016zx", value);
  return text;
}

// "tx-shared-NAME-PROGRAM-": this program's builds of `name`, whatever build they are of.
std::string ProgramPrefix(const std::string& name, const fs::path& program) {
  return "tx-shared-" + name + "-" + Hex(std::hash<std::string>{}(program.string())) + "-";
}

// This build of the program: its size and its last change.
std::string BuildKey(const fs::path& program) {
  std::error_code ignored;
  auto changed = fs::last_write_time(program, ignored).time_since_epoch().count();
  auto size = fs::file_size(program, ignored);
  return Hex(std::hash<std::string>{}(std::to_string(changed) + "/" + std::to_string(size)));
}

// The directories of the program's earlier builds, and a half-built one a crash left.
void RemoveOtherBuilds(const fs::path& area, const std::string& prefix, const fs::path& keep) {
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(area, ignored)) {
    if (entry.path() != keep && entry.path().filename().string().starts_with(prefix)) {
      fs::remove_all(entry.path(), ignored);
    }
  }
}

// An exclusive lock on `path`, held until the object ends (waits for another holder).
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const fs::path& path)
      : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ExclusiveLock() {
    if (fd_ >= 0) close(fd_);
  }
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

fs::path SharedBuild(const std::string& name,
                     const std::function<bool(const fs::path&)>& build) {
  const fs::path area = TestArea();
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::string prefix = ProgramPrefix(name, program);
  const fs::path published = area / (prefix + BuildKey(program));
  if (fs::is_directory(published)) return published;  // a rename publishes it whole

  ExclusiveLock lock(area / ("tx-shared-" + name + ".lock"));
  if (!lock.held()) return {};
  if (fs::is_directory(published)) return published;  // built while this process waited
  RemoveOtherBuilds(area, prefix, published);
  const fs::path building = published.string() + ".building";
  if (!fs::create_directory(building, error) || !build(building)) {
    fs::remove_all(building, error);
    return {};
  }
  fs::rename(building, published, error);
  return error ? fs::path{} : published;
}

}  // namespace tx::testing
