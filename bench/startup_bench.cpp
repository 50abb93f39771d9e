// What a program's start costs: `startup_bench PROGRAM RUNS ARGUMENT...` runs PROGRAM with the
// arguments RUNS times, one after another in the current environment (TX_MEMORY_KB decides the
// page buffer), and prints "ms_median X", the median wall time of a whole run from fork to exit.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM RUNS ARGUMENT...\n");
    return 2;
  }
  int runs = std::atoi(argv[2]);
  std::vector<char*> arguments{argv[1]};
  for (int i = 3; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
      std::freopen("/dev/null", "w", stdout);
      execv(argv[1], arguments.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "startup_bench: %s failed\n", argv[1]);
      return 2;
    }
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("ms_median %.3f\n", times[times.size() / 2]);
  return 0;
}
