// One station of a board for the journal's multi-station tests: `txdb exec` as the sysop runs it,
// with the file seam armed between its lines. Lines that begin with "!" are for the station and
// get no answer:
//   !die CALL N [FILE]   the N-th next CALL (write or commit; of FILE, a last path component,
//                        when given) kills the process before it runs, as kill -9 would there
//   !fail CALL N [FILE]  the N-th next such CALL fails with an I/O error
//   !clear         no fault
// Every other line goes to txdb exec, which answers it.
//
//   exec_station DB [--net TYPE --station S] [--journal]
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>

#include "platform/files.h"
#include "tools/txdb/exec.h"

namespace {

using tx::platform::FaultAnswer;
using tx::platform::FileCall;

struct Fault {
  FileCall call = FileCall::Write;
  std::string file;  // empty: any
  uint64_t countdown = 0;  // 0: disarmed
  bool kill = false;
};

bool SameName(const std::string& path, const std::string& name) {
  std::string last = path.substr(path.find_last_of('/') + 1);
  return strcasecmp(last.c_str(), name.c_str()) == 0;
}

FaultAnswer Strike(Fault& fault, FileCall call, tx::platform::FileHandle handle) {
  if (fault.countdown == 0 || call != fault.call) return {};
  if (!fault.file.empty() && !SameName(tx::platform::FaultCallFile(handle), fault.file)) return {};
  if (--fault.countdown != 0) return {};
  if (fault.kill) raise(SIGKILL);
  return {EIO, false};
}

Fault fault;

void Arm(const std::string& line) {
  std::istringstream words(line.substr(1));
  std::string verb, call, file;
  uint64_t n = 0;
  words >> verb >> call >> n >> file;
  fault = Fault{call == "commit" ? FileCall::Commit : FileCall::Write, file, n, verb == "die"};
  tx::platform::SetFaultHook(verb == "clear" ? tx::platform::FaultHook{}
                                             : tx::platform::FaultHookOn<Strike>(fault));
}

// Standard input a line at a time, so that a "!" line arms the seam only once the line before it
// has been answered.
class StationInput : public std::streambuf {
 protected:
  int_type underflow() override {
    while (true) {
      line_.clear();
      char c = 0;
      ssize_t got = 0;
      while ((got = read(0, &c, 1)) == 1 && c != '\n') line_.push_back(c);
      if (got != 1 && line_.empty()) return traits_type::eof();
      if (!line_.empty() && line_[0] == '!') {
        Arm(line_);
        continue;
      }
      line_.push_back('\n');
      setg(line_.data(), line_.data(), line_.data() + line_.size());
      return traits_type::to_int_type(line_[0]);
    }
  }

 private:
  std::string line_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: exec_station DB [--net TYPE --station S] [--journal]\n");
    return 2;
  }
  tx::txdb::ExecOptions options;
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--journal") {
      options.journal = true;
    } else if (option == "--net" && i + 1 < argc) {
      options.network = true;
      options.networkType = std::atoi(argv[++i]);
    } else if (option == "--station" && i + 1 < argc) {
      options.station = std::atoi(argv[++i]);
    }
  }
  StationInput input;
  std::istream in(&input);
  return tx::txdb::Exec(argv[1], options, in);
}
