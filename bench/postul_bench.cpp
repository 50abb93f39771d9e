// The upload post-processor on a big board. Two commands, each one process:
//   postul_bench files BOARD N                replaces the board's ALLFILES with N records
//                                             (big_board.h) and prints "build_seconds S"
//   postul_bench uploads BOARD N COUNT EXT    puts COUNT new files in the upload area's directory
//                                             (C:\FILES\UPLOADS\, area 3), named F0000000.EXT
//                                             and up, spread evenly over the board's names so
//                                             each lands inside the name indexes, and writes
//                                             their "H" lines to BOARD/BIXFER/EXT.LOG
// postul.sh times the real txpostul binary on those logs.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/big_board.h"

namespace tx::bench {
namespace {

void WriteUploads(const std::string& board, int n, int count, const std::string& extension) {
  std::ofstream log(board + "/BIXFER/" + extension + ".LOG", std::ios::binary);
  for (int k = 0; k < count; ++k) {
    const int i = static_cast<int>(static_cast<int64_t>(k) * n / count);
    const std::string name = BoardFileName(i, extension);
    std::ofstream(board + "/FILES/UPLOADS/" + name, std::ios::binary)
        << std::string(1000 + i % 4000, 'u');
    log << StatusLogLine('H', "1820", "C:\\FILES\\UPLOADS\\" + name);
  }
}

}  // namespace
}  // namespace tx::bench

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "files" && argc == 4) {
    std::cout << "build_seconds " << tx::bench::BuildFileDatabase(argv[2], std::stoi(argv[3]))
              << "\n";
    return 0;
  }
  if (command == "uploads" && argc == 6) {
    tx::bench::WriteUploads(argv[2], std::stoi(argv[3]), std::stoi(argv[4]), argv[5]);
    return 0;
  }
  std::cerr << "usage: postul_bench files BOARD N | postul_bench uploads BOARD N COUNT EXT\n";
  return 2;
}
