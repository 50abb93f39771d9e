// The mass upload on a big board: writes the files upload.sh has txboard upload add.
//   upload_bench incoming DIR N COUNT EXT   puts COUNT files in DIR, named F0000000.EXT and up,
//                                            spread evenly over the names of a board of N files
//                                            (big_board.h), so each lands inside the name indexes
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/big_board.h"

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command != "incoming" || argc != 6) {
    std::cerr << "usage: upload_bench incoming DIR N COUNT EXT\n";
    return 2;
  }
  const std::string directory = argv[2], extension = argv[5];
  const int n = std::stoi(argv[3]), count = std::stoi(argv[4]);
  for (int k = 0; k < count; ++k) {
    const int i = static_cast<int>(static_cast<int64_t>(k) * n / count);
    std::ofstream(directory + "/" + tx::bench::BoardFileName(i, extension), std::ios::binary)
        << std::string(1000 + i % 4000, 'm');
  }
  return 0;
}
