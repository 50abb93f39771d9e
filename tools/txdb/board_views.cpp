#include "tools/txdb/board_views.h"

#include <cstdio>
#include <string>
#include <vector>

#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/error_numbers.h"
#include "engine/file_names.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "tools/txdb/database_report.h"

namespace tx::txdb {

namespace {

using namespace tx::bbsdb;
using engine::EngineStatus;
using engine::RecordFile;

// Reads the record `n` for the view into `record`; false with EngineStatus set on failure.
using ReadRecord = bool (*)(RecordFile& f, int32_t n, std::vector<uint8_t>& record);
using PrintRecord = void (*)(int32_t n, const std::vector<uint8_t>& record);

bool ReadWhole(RecordFile& f, int32_t n, std::vector<uint8_t>& record) {
  engine::GetRecord(f, n, record);
  return EngineStatus.Ok;
}

bool ReadFixedPart(RecordFile& f, int32_t n, std::vector<uint8_t>& record) {
  engine::GetVariableRecordPart(f, n, record, kFileFixedLength);
  return EngineStatus.Ok;
}

void PrintUser(int32_t n, const std::vector<uint8_t>& user) {
  std::printf("%6d  %-25s  %-10s  %7u  %9d  %9u  %9d\n", n,
              GetText(user, kUserName, kUserNameLength).c_str(),
              GetText(user, kUserSecurityName, 10).c_str(), GetU16(user, kUserUploadCount),
              GetI32(user, kUserUploadKb), GetU16(user, kUserDownloadCount),
              GetI32(user, kUserDownloadKb));
}

void PrintFile(int32_t n, const std::vector<uint8_t>& file) {
  std::printf("%6d  %-12s  %4u  %10d  %9u  %s\n", n,
              GetText(file, kFileName, kFileNameLength).c_str(), GetU16(file, kFileArea),
              GetI32(file, kFileSize), GetU16(file, kFileTimesDownloaded),
              GetText(file, kFileDescription, kFileDescriptionLength).c_str());
}

// Every record that index 1 points at, read and printed in key order.
int ShowByFirstIndex(std::string_view name, std::size_t recordLength, ReadRecord read,
                     PrintRecord print) {
  Inspected db;
  if (int failed = OpenInspected(name, db)) return failed;
  if (!engine::AllocVarRecBuffer(512)) {
    EngineFailure(std::string(name) + ": buffer");
    return CloseInspected(db, 2);
  }
  RecordFile* f = db.file;
  int status = 0;
  if (!RecordLengthReadable(name, engine::DataRecordLength(*f))) {
    status = 1;
  } else {
    std::vector<uint8_t> record(std::max<std::size_t>(
        recordLength, static_cast<std::size_t>(engine::DataRecordLength(*f))));
    int64_t most = MostEntries(*f);
    int64_t shown = 0;
    engine::RewindCursor(*f, 1);
    int32_t n = 0;
    std::string key;
    for (engine::NextKey(*f, 1, n, key); EngineStatus.Ok; engine::NextKey(*f, 1, n, key)) {
      if (++shown > most || !read(*f, n, record)) break;
      print(n, record);
    }
    // The walk ends after the last key, at a failed read, or in a damaged tree.
    if (shown > most) {
      status = SharedPageFound(name);
    } else if (EngineStatus.ErrorCode != engine::kErrNoFurtherKey) {
      status = EngineFailure(std::string(name) + ": read");
    }
  }
  return CloseInspected(db, status);
}

}  // namespace

int Users(std::string_view name) {
  std::printf("%6s  %-25s  %-10s  %7s  %9s  %9s  %9s\n", "N", "NAME", "LEVEL", "UPLOADS",
              "UPLOAD-KB", "DOWNLOADS", "DOWNLD-KB");
  return ShowByFirstIndex(name, kUserTail, ReadWhole, PrintUser);
}

int Files(std::string_view name) {
  std::printf("%6s  %-12s  %4s  %10s  %9s  %s\n", "N", "NAME", "AREA", "SIZE", "DOWNLOADS",
              "DESCRIPTION");
  return ShowByFirstIndex(name, kFileFixedLength, ReadFixedPart, PrintFile);
}

}  // namespace tx::txdb
