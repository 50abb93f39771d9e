// Which of the four programs this process is, and its command line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tx::frame {

enum class Program { PostUl, PostDl, SetUl, SetDl };

// Set once by StartProgram; read by every step whose behaviour differs between the programs.
extern Program CurrentProgram;

// TXPOSTUL and TXPOSTDL: the full path of the transfer program's status log (up to 255
// characters). TXSETUL and TXSETDL: the transfer program's configuration file, whole: a path
// longer than kTransferConfigPathLength is refused as a file that cannot be found (never cut to
// name another file).
extern std::string StatusLogPath;
extern std::string TransferConfigPath;
inline constexpr std::size_t kTransferConfigPathLength = 80;

bool IsPostProcessor();
// The program's own text for a memory shortage at the engine start.
std::string_view MemoryMessage();

// The first step of every program: records which program runs and its first command-line
// parameter (further ones are ignored), answers a --help, -h, -? or --version and ends there
// (program_help.h), else starts the screen kit.
void StartProgram(Program program, int argc, char** argv);

// Post-processors: StatusLogPath := the first parameter; without one, ShowUsage.
void TakeStatusLogPath();
// Set-up programs: TransferConfigPath := the first parameter; without one, ShowUsage.
void TakeTransferConfigPath();

}  // namespace tx::frame
