// The read-only commands of txdb: info, check, records, keys. Each opens the database for
// inspection (also when its in-use byte is set) under the database's read lock, so that what it
// reads is the database as of one moment while nodes change it, writes nothing, and returns the
// exit status: 0 ok, 1 damage found (check), 2 an engine error (its number printed on standard
// error) or a node that kept the write lock too long.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record_file.h"
#include "tools/output_format.h"
#include "tools/txdb/database_lock.h"

namespace tx::txdb {

// A database opened for inspection under its read lock, with the engine started.
struct Inspected {
  engine::RecordFile* file = nullptr;
  uint8_t inUse = 0;
  std::string dataBase;
  DatabaseLock lock;
};
inline constexpr int kDefaultLockWait = 10;
// Starts the engine, takes the read lock (waiting up to `waitSeconds` for a node's change) and
// opens the database. 0 when open; otherwise the exit status, the failure reported and
// everything released.
// With `headerDamage`, a database whose headers are damaged so that it cannot open is not
// reported: the status is 1 and the engine's number is left there.
int OpenInspected(std::string_view name, Inspected& db, int waitSeconds = kDefaultLockWait,
                  int16_t* headerDamage = nullptr);
// Closes the database, releases the lock, stops the engine; `status`, or 2 when the close failed.
int CloseInspected(Inspected& db, int status);

// What the reading commands share: how they show what they find, and how long they wait for a
// node's change before they read.
struct ViewOptions {
  tools::OutputFormat format = tools::OutputFormat::Columns;
  int waitSeconds = kDefaultLockWait;
};

int Info(std::string_view name, const ViewOptions& options);
// Damaged headers that keep the database from opening are a fault too (status 1). Each fault
// ends up one row of --format csv|tsv|json, with its kind, index, record and page.
int Check(std::string_view name, const ViewOptions& options);
int Records(std::string_view name, const ViewOptions& options);
int Keys(std::string_view name, std::string_view index, const ViewOptions& options);

// Prints "txdb: WHAT: N TEXT" for the current EngineStatus (error_texts.h); returns 2.
int EngineFailure(std::string_view what);
// As EngineFailure for a failed open of the database `name`, with what the host finds at each of
// its files that cannot be opened for reading.
int OpenFailure(std::string_view name);
// A record length the commands that read records take into memory: 21 up to 16 MB. Anything
// else is a damaged data header, refused with a message (status 1) before memory is sized by it.
bool RecordLengthReadable(std::string_view command, int32_t length);
bool RecordLengthInRange(int32_t length);
// The most entries a sound index of the database can hold: 62 for each page its index file has
// room for. A key walk that returns more goes through a page shared by two parents and may
// never end; it stops with SharedPageFound (a message, status 1).
int64_t MostEntries(engine::RecordFile& f);
int SharedPageFound(std::string_view command);
// The data file's free records (index: record number), marked by walking the chain and stopping
// at a loop or a number out of range, which check reports. Only the records the file holds are
// marked, however large HighestNumber is. ok := the reads succeeded.
std::vector<bool> FreeRecords(engine::RecordFile& f, bool& ok);

}  // namespace tx::txdb
