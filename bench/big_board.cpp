/*
 * Builds the synthetic file database and times its construction, while the naming, area and
 * log-line helpers also serve the benchmarks that use the board. File i alone determines name,
 * size, date and time, and with n its area, so a caller can work out any record's values without
 * reading the database. BuildFileDatabase fills in the global settings, starts the engine, adds
 * the records in rising i, then shuts everything down in turn.
 */
#include "bench/big_board.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "bbsdb/connection.h"
#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "engine/data_file.h"
#include "engine/page_buffer.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "frame/frame.h"

namespace tx::bench {
namespace {

void Require(bool ok, const std::string& what) {
  if (ok) return;
  std::cerr << "big board: " << what << " failed (engine error "
            << engine::EngineStatus.ErrorCode << ")\n";
  std::exit(1);
}

bbsdb::FileRecord Record(int i, int n) {
  bbsdb::FileRecord record = bbsdb::EmptyFileRecord();
  // Sizes cycle from 1000 to 4999, the same formula postdl_bench uses for the files it puts on
  // disk.
  bbsdb::PutI32(record.image, bbsdb::kFileSize, 1000 + i % 4000);
  bbsdb::PutText(record.image, bbsdb::kFileName, bbsdb::kFileNameLength, BoardFileName(i, "ZIP"));
  // Each file is one second later than the one before: i = 86400 moves to date 40001 with time 0.
  bbsdb::PutU16(record.image, bbsdb::kFileDate, static_cast<uint16_t>(40000 + i / 86400));
  bbsdb::PutI32(record.image, bbsdb::kFileTime, i % 86400);
  bbsdb::PutText(record.image, bbsdb::kFileUploader, bbsdb::kFileUploaderLength, "Sysop");
  bbsdb::PutText(record.image, bbsdb::kFileDescription, bbsdb::kFileDescriptionLength,
                 "A file of the benchmark board");
  bbsdb::PutU16(record.image, bbsdb::kFileArea, BoardAreaOf(i, n));
  return record;
}

}  // namespace

std::string BoardFileName(int i, const std::string& extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "F%07d.", i);
  return digits + extension;
}

uint16_t BoardAreaOf(int i, int n) {
  // The block size is n / 3 rounded up, so the result never passes 3. With n = 100000 it is 33334:
  // file 33333 is in area 1, 33334 in area 2 and 99999 in area 3. n must be at least 1.
  return static_cast<uint16_t>(1 + i / ((n + kBoardAreas - 1) / kBoardAreas));
}

std::string StatusLogLine(char direction, const std::string& rate, const std::string& path) {
  std::string line(50, ' ');
  line[0] = direction;
  // Overwrites blanks instead of inserting, which keeps the prefix at 50 characters for a rate of
  // up to 31.
  line.replace(19, rate.size(), rate);
  return line + path + " 0 0\r\n";
}

double BuildFileDatabase(const std::string& board, int n) {
  frame::Makewild.fileDbPath = board + "/DB/";
  frame::Makewild.userDbPath = board + "/DB/";
  frame::Makewild.userTailCount = 10;
  frame::Makewild.networkType = 0;
  frame::NodeNumber = 1;
  engine::DeleteFileSet(board + "/DB/ALLFILES");
  engine::EngineStartup();
  bbsdb::StartEngine();
  Require(engine::AllocVarRecBuffer(512), "variable-record buffer");
  bbsdb::OpenFileDatabase();
  // The clock covers the lock, the adds, the unlock and the close, but not engine start-up or
  // shutdown.
  const auto start = std::chrono::steady_clock::now();
  bbsdb::LockDatabase(bbsdb::kFileSlot);
  for (int i = 0; i < n; ++i) {
    bbsdb::FileRecord record = Record(i, n);
    Require(bbsdb::AddFileRecord(record), "add " + BoardFileName(i, "ZIP"));
  }
  bbsdb::UnlockDatabase(bbsdb::kFileSlot);
  bbsdb::CloseDatabases();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  engine::ReleasePageBuffer();
  engine::FreeVarRecBuffer();
  bbsdb::LeaveEngine();
  engine::EngineShutdown();
  return seconds;
}

}  // namespace tx::bench
