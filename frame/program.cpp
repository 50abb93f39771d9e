#include "frame/program.h"

#include <optional>

#include "frame/frame_screens.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::frame {

Program CurrentProgram = Program::PostUl;
std::string StatusLogPath;
std::string TransferConfigPath;

namespace {

constexpr std::size_t kStatusLogPathLength = 255;
constexpr std::size_t kTransferConfigPathLength = 80;

std::optional<std::string> FirstParameter;

struct Identity {
  std::string_view name;
  std::string_view memoryMessage;
};

const Identity& IdentityOf(Program program) {
  static const Identity identities[] = {
      {"TXPOSTUL", "Insufficient Memory to run LUMORADN"},
      {"TXPOSTDL", "Insufficient Memory to run TXPOSTDL"},
      {"TXSETUL", "Insufficient Memory To run TXSETUL"},
      {"TXSETDL", "Insufficient Memory To run TXSETDL  "},
  };
  return identities[static_cast<int>(program)];
}

std::string ParameterCutTo(std::size_t length) {
  if (!FirstParameter) ShowUsage();
  return FirstParameter->substr(0, length);
}

}  // namespace

bool IsPostProcessor() {
  return CurrentProgram == Program::PostUl || CurrentProgram == Program::PostDl;
}

std::string_view ProgramName() { return IdentityOf(CurrentProgram).name; }

std::string_view MemoryMessage() { return IdentityOf(CurrentProgram).memoryMessage; }

void StartProgram(Program program, int argc, char** argv) {
  CurrentProgram = program;
  if (argc > 1) FirstParameter = argv[1];
  platform::IgnoreHangUp();
  platform::StartScreen();
}

void TakeStatusLogPath() { StatusLogPath = ParameterCutTo(kStatusLogPathLength); }

void TakeTransferConfigPath() { TransferConfigPath = ParameterCutTo(kTransferConfigPathLength); }

}  // namespace tx::frame
