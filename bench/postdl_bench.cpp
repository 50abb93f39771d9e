// The download post-processor on a big board. Two commands, each one process:
//   postdl_bench files BOARD N    replaces the board's ALLFILES with N records (names F0000000.ZIP
//                                 and up, in three areas, added in key order through the file
//                                 database's own add under one lock), puts 1,000 of them, drawn
//                                 at random, on disk in their areas and writes a status log of
//                                 their 1,000 "h" lines to BOARD/BIXFER/STATUS.LOG
//   postdl_bench flow             runs TXPOSTDL's start-up and flow in this process (the board's
//                                 environment as txpostdl gets it) and prints the flow's time
//                                 and the page buffer's hit rate during it
// postdl.sh times the real txpostdl binary around them. Prints "NAME VALUE" lines.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bbsdb/connection.h"
#include "bench/big_board.h"
#include "callerlink/callerlink.h"
#include "engine/page_buffer.h"
#include "engine/startup.h"
#include "frame/frame.h"
#include "post/download_flow.h"

namespace tx::bench {
namespace {

constexpr int kDownloads = 1000;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 1,000 distinct files drawn at random, on disk in their areas, and the log naming them.
void WriteDownloads(const std::string& board, int n) {
  std::mt19937 random(12345);
  std::vector<int> picks;
  while (static_cast<int>(picks.size()) < kDownloads) {
    const int i = static_cast<int>(random() % static_cast<uint32_t>(n));
    if (std::find(picks.begin(), picks.end(), i) == picks.end()) picks.push_back(i);
  }
  std::ofstream log(board + "/BIXFER/STATUS.LOG", std::ios::binary);
  for (int i : picks) {
    const std::string name = BoardFileName(i, "ZIP");
    const std::string directory =
        board + "/FILES/" + kBoardAreaDirectories[BoardAreaOf(i, n) - 1] + "/";
    std::ofstream(directory + name, std::ios::binary) << std::string(1000 + i % 4000, 'b');
    log << StatusLogLine('h', "3400", "C:\\BIXFER\\DL\\" + name);
  }
}

// TXPOSTDL's start-up and flow, with the page buffer's figures around the flow.
void RunFlow(char* program) {
  char argument[] = "C:\\BIXFER\\STATUS.LOG";
  char* argv[] = {program, argument, nullptr};
  using namespace tx::frame;
  StartProgram(Program::PostDl, 2, argv);
  engine::EngineStartup();
  callerlink::StartCallerLink(callerlink::SendRule::PostProcessor);
  ReadHomePath();
  ReadMakewild();
  ReadNodeNumber();
  ReadNodeInfo();
  TakeStatusLogPath();
  bbsdb::StartEngine();
  bbsdb::AllocateVarRecBuffer();
  ReadComPort();
  callerlink::OpenCallerPort(ComPort);
  bbsdb::OpenUserDatabase();
  bbsdb::OpenFileDatabase();
  const engine::PageBufferStats before = engine::BufferStats();
  const auto start = std::chrono::steady_clock::now();
  post::RunDownloadFlow();
  const double seconds = SecondsSince(start);
  const engine::PageBufferStats after = engine::BufferStats();
  bbsdb::CloseStatusLog();
  bbsdb::CloseDatabases();
  const double fetches = static_cast<double>(after.Fetches - before.Fetches);
  std::cout << "flow_seconds " << seconds << "\nflow_files " << post::DownloadTotals.runFiles
            << "\nhit_rate " << static_cast<double>(after.Hits - before.Hits) / fetches
            << "\npage_reads " << after.PageReads - before.PageReads << "\nfetches_per_file "
            << fetches / kDownloads << "\nslots " << engine::PageCount() << "\n";
}

}  // namespace
}  // namespace tx::bench

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "files" && argc == 4) {
    const int n = std::stoi(argv[3]);
    std::cout << "build_seconds " << tx::bench::BuildFileDatabase(argv[2], n) << "\n";
    tx::bench::WriteDownloads(argv[2], n);
    return 0;
  }
  if (command == "flow" && argc == 2) {
    tx::bench::RunFlow(argv[0]);
    return 0;
  }
  std::cerr << "usage: postdl_bench files BOARD N | postdl_bench flow\n";
  return 2;
}
