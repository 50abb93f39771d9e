// A running `txdb exec` session (or a program that speaks its lines), for tests of stations
// that share a database: one line in, one answer out.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tx::engine {

// One running `txdb exec`, answering line by line.
class ExecSession {
 public:
  // `arguments` of txdb; with `program` another binary that speaks the same lines.
  explicit ExecSession(std::vector<std::string> arguments,
                       std::string program = std::string(TX_BIN_DIR) + "/txdb") {
    signal(SIGPIPE, SIG_IGN);  // a session killed on purpose closes its pipe
    int in[2], out[2];
    // Close-on-exec, so that no other session inherits this one's pipes.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv{program.data()};
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = fdopen(in[1], "w");
    output_ = fdopen(out[0], "r");
  }
  ~ExecSession() { Finish(); }

  // Sends a line and waits for its answer ("(no answer)" when the session ended).
  std::string Ask(const std::string& line) {
    Tell(line);
    char answer[200000];
    if (std::fgets(answer, sizeof answer, output_) == nullptr) return "(no answer)";
    std::string text(answer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // Sends a line that gets no answer.
  void Tell(const std::string& line) {
    std::fprintf(input_, "%s\n", line.c_str());
    std::fflush(input_);
  }

  // Closes the input and waits: the exit status, -1 when a signal ended the session.
  int Finish() {
    if (pid_ <= 0) return status_;
    std::fclose(input_);
    std::fclose(output_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  pid_t pid_ = 0;
  int status_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

}  // namespace tx::engine
