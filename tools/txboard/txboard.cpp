// txboard: lays out a sample board for trying the programs.
//
//   txboard init DIR   lays out a complete sample board in DIR, a new or empty directory
//
// Exit status 0 on success, 1 when DIR holds anything or a file or a database cannot be written,
// 2 for a wrong command line.
#include <iostream>
#include <string>
#include <string_view>

#include "tools/txboard/sample_board.h"

namespace {

constexpr std::string_view kUsage =
    "usage: txboard init DIR\n"
    "  init DIR    lay out a sample board in DIR: MAKEWILD.DAT, NODEINFO.DAT, FILEAREA.DAT,\n"
    "              SECLEVEL.DAT, the areas under FILES\\ with their files, ALLUSERS and\n"
    "              ALLFILES under DB\\, BIXFER.CFG and the nodes' ACTIVITY.nnn; run the\n"
    "              programs with TX_DRIVE_C=DIR, HOMEPATH=C:\\. DIR must be new or empty:\n"
    "              a directory that holds anything is refused and left as it is\n";

int Init(const std::string& directory) {
  std::string failure;
  if (!tx::txboard::InitSampleBoard(directory, failure)) {
    std::cerr << "txboard: " << directory << ": " << failure << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "--version") {
    std::cout << "txboard " TX_VERSION "\n";
    return 0;
  }
  if (command == "init" && argc == 3) return Init(argv[2]);
  std::cerr << kUsage;
  return 2;
}
