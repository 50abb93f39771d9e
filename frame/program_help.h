// The answers of the four programs to a sysop who asks them what they are: --help, -h and -?
// give the program's usage and the settings it reads, --version its version, on standard output.
// They are given before anything else of the run: no board file is read or written, no screen
// started or dumped, no port opened. Only these exact words are taken so; any other parameter,
// "--HELP" or "-help" too, is the board's parameter as ever.
#pragma once

#include <string>
#include <string_view>

#include "frame/program.h"

namespace tx::frame {

// "1.0": the version the programs, txdb and txboard show.
inline constexpr std::string_view kTxVersion = TX_VERSION;

// True when `parameter` is one of the words answered here.
bool IsHelpOrVersionWord(std::string_view parameter);
// The text `program` prints for `parameter`. REQUIRES: IsHelpOrVersionWord(parameter).
std::string HelpOrVersionText(Program program, std::string_view parameter);

}  // namespace tx::frame
