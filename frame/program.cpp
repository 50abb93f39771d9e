#include "frame/program.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "frame/fatal_error.h"
#include "frame/frame_screens.h"
#include "frame/program_help.h"
#include "platform/process_end.h"
#include "platform/screen.h"

namespace tx::frame {

Program CurrentProgram = Program::PostUl;
std::string StatusLogPath;
std::string TransferConfigPath;

namespace {

constexpr std::size_t kStatusLogPathLength = 255;

// Empty only when no parameter was given; an empty parameter "" counts as given and yields an
// empty path.
std::optional<std::string> FirstParameter;

// Each program's own text for a memory shortage, in the order of Program.
std::string_view MemoryMessageOf(Program program) {
  static constexpr std::string_view kMessages[] = {
      "Insufficient Memory to run LUMORADN",
      "Insufficient Memory to run TXPOSTDL",
      "Insufficient Memory To run TXSETUL",
      "Insufficient Memory To run TXSETDL  ",
  };
  // The enumerator's value is the index, so reordering Program requires reordering the texts.
  return kMessages[static_cast<int>(program)];
}

std::string ParameterCutTo(std::size_t length) {
  // ShowUsage does not return, so the dereference below always finds a value.
  if (!FirstParameter) ShowUsage();
  return FirstParameter->substr(0, length);
}

// Nothing is started yet, so the process ends here without EndProcess: its screen dump would
// write a file.
void AnswerHelpOrVersion(Program program) {
  if (!FirstParameter || !IsHelpOrVersionWord(*FirstParameter)) return;
  const std::string text = HelpOrVersionText(program, *FirstParameter);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::exit(std::fflush(stdout) == 0 ? 0 : 1);
}

}  // namespace

bool IsPostProcessor() {
  return CurrentProgram == Program::PostUl || CurrentProgram == Program::PostDl;
}

std::string_view MemoryMessage() { return MemoryMessageOf(CurrentProgram); }

void StartProgram(Program program, int argc, char** argv) {
  CurrentProgram = program;
  if (argc > 1) FirstParameter = argv[1];
  AnswerHelpOrVersion(program);
  ReadFatalStatusSetting();
  platform::IgnoreHangUp();
  platform::StartScreen();
}

void TakeStatusLogPath() { StatusLogPath = ParameterCutTo(kStatusLogPathLength); }

void TakeTransferConfigPath() {
  if (!FirstParameter) ShowUsage();
  TransferConfigPath = *FirstParameter;
}

}  // namespace tx::frame
