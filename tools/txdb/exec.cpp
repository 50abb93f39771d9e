/*
 * Runs text operations against one database and answers each line that is not blank. Exec starts
 * the engine, splits the line with SplitWords and hands the words to Run, which finds the row in
 * kOperations, checks the argument count and whether a database is open, and calls the row's
 * function. That function refuses bad arguments with Refuse, or calls the engine and turns the
 * global EngineStatus into an Answer with FromStatus. The Session carries the open file from one
 * line to the next, and Exec closes a file left open before it stops the engine.
 */
#include "tools/txdb/exec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "bbsdb/connection.h"
#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/database_files.h"
#include "engine/error_numbers.h"
#include "engine/error_texts.h"
#include "engine/multi_user.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "platform/little_endian.h"
#include "tools/txdb/database_report.h"
#include "tools/txdb/engine_start.h"
#include "tools/txdb/hex.h"

namespace tx::txdb {

namespace {

using namespace tx::engine;
using Words = std::vector<std::string_view>;

constexpr size_t kMaxVariableRecord = 65535;

struct Session {
  std::string name;
  bool journal = false;
  // Null means no database is open: Run compares this pointer with what the operation needs, and
  // Exec closes the database at the end if it is not null.
  RecordFile* file = nullptr;
};

// text is the one line for standard output; an empty note writes nothing to standard error. One
// failed answer makes the exit status 2.
struct Answer {
  std::string text;
  std::string note;  // for standard error
  bool failed = false;
};

Answer Ok(const std::string& results = {}) { return {results.empty() ? "ok" : "ok " + results, {}}; }
// A line the tool refuses before the engine is called.
Answer Refuse(ExecRefusal code, const std::string& why) {
  return {"err " + std::to_string(static_cast<int>(code)) + " " + why, why, true};
}
// The engine's answer; an error also goes to standard error with its text.
Answer FromStatus(const std::string& results = {}) {
  // Results are dropped when the status is an error, so callers may format a number or a buffer
  // before knowing whether the engine call worked.
  if (EngineStatus.Ok) return Ok(results);
  return {"err " + std::to_string(EngineStatus.ErrorCode), DescribeError(EngineStatus.ErrorCode),
          true};
}
Answer NotANumber(std::string_view what, std::string_view text) {
  return Refuse(ExecRefusal::NotANumber, std::string(what) + " " + std::string(text));
}

// The whole text must be one decimal int32_t: "-5" passes, while "12x" stops early and
// "2147483648" is out of range, so both fail. std::from_chars takes no leading plus sign or blank.
bool ParseNumber(std::string_view text, int32_t& number) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

std::string AsKey(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The variable-record buffer must hold a record of the database's length.
void SizeVariableBuffer(const RecordFile& f) {
  // The old buffer goes first, as this runs again at a later open. A record length of 100 gives
  // 512 bytes, and the upper bound keeps the cast to uint16_t from cutting the value.
  FreeVarRecBuffer();
  int32_t length = std::clamp<int32_t>(f.Descriptors[0].Length, 512, 65535);
  AllocVarRecBuffer(static_cast<uint16_t>(length));
}

// The buffer is sized only after a successful open because the length comes from the open file's
// descriptor. On failure, the file troubles go to the note alone, so the answer line stays "err
// CODE".
Answer OpenNamed(Session& s) {
  if (s.journal) {
    OpenRecordFileJournaled(s.file, s.name);
  } else {
    OpenRecordFile(s.file, s.name);
  }
  if (EngineStatus.Ok) SizeVariableBuffer(*s.file);
  Answer answer = FromStatus();
  if (answer.failed) answer.note += bbsdb::DatabaseFileTroubles(s.name);
  return answer;
}

Answer Create(Session& s, const Words& w) {
  int32_t recordLength = 0;
  if (!ParseNumber(w[1], recordLength)) return NotANumber("record length", w[1]);
  // More than 10 keys are parsed too and handed on: the engine refuses the count (10050).
  KeyInfoTable keys{};
  // Run has made sure of at least one argument, so this cannot go below 0; "create 128 4u 8d" has
  // four words and gives 2 keys.
  size_t count = w.size() - 2;
  for (size_t i = 0; i < count; ++i) {
    std::string_view key = w[i + 2];
    int32_t length = 0;
    // The last character is the kind and the digits before it the length: "8d" is stored as 8 and
    // 1, "8u" as 8 and 0.
    char kind = key.empty() ? '?' : key.back();
    if ((kind != 'u' && kind != 'd') || !ParseNumber(key.substr(0, key.size() - 1), length) ||
        length < 0 || length > 255) {
      return Refuse(ExecRefusal::NotAKey, "key " + std::string(key));
    }
    if (i < keys.size()) {
      keys[i] = KeyInfo{static_cast<uint8_t>(length), static_cast<uint8_t>(kind == 'd')};
    }
  }
  CreateRecordFile(s.file, s.name, recordLength, static_cast<int>(count), keys);
  // Without a journal the new database stays open as created. With one it is closed and opened
  // again through OpenNamed, which takes the journaled open and sizes the buffer.
  if (!EngineStatus.Ok || !s.journal) {
    if (EngineStatus.Ok) SizeVariableBuffer(*s.file);
    return FromStatus();
  }
  CloseRecordFile(s.file);
  if (!EngineStatus.Ok) return FromStatus();
  return OpenNamed(s);
}

Answer Open(Session& s, const Words&) { return OpenNamed(s); }

Answer Close(Session& s, const Words&) {
  CloseRecordFile(s.file);
  return FromStatus();
}

Answer Lock(Session& s, const Words&) {
  LockRecordFile(*s.file);
  return FromStatus();
}

Answer Unlock(Session& s, const Words&) {
  UnlockRecordFile(*s.file);
  return FromStatus();
}

// A whole record of the database's record length.
bool RecordArgument(const Session& s, std::string_view hex, std::vector<uint8_t>& record) {
  // A negative Length becomes a huge size_t in the cast, so no argument can match it.
  return FromHex(hex, record) &&
         record.size() == static_cast<size_t>(s.file->Descriptors[0].Length);
}

Answer NotARecord() {
  return Refuse(ExecRefusal::NotHex, "a record of the record length in hex");
}

bool WriteLocked(const Session& s) { return s.file->SharedState->WriteLocked; }

// The highest record number as the database stands. Under the write lock the header is the one
// the lock brought in; otherwise the header record is read afresh through the shared read (the
// writer of another station has put its header there at its unlock).
bool HighestRecord(Session& s, int32_t& highest) {
  RecordFile& f = *s.file;
  if (!WriteLocked(s)) {
    // GetRec checks the record length before it comes here, so this size is within range. highest
    // is set even when the read fails; the caller must look at the returned bool first.
    std::vector<uint8_t> header(static_cast<size_t>(f.Descriptors[0].Length));
    SharedGetRecord(f, 0, header);
    highest = GetI32(header, kDataHighestNumber);
    return EngineStatus.Ok;
  }
  highest = f.Descriptors[0].HighestNumber;
  return true;
}

Answer OutOfRange(int32_t n, int32_t highest) {
  return Refuse(ExecRefusal::RecordOutOfRange,
                "record " + std::to_string(n) + " outside 1.." + std::to_string(highest));
}

// A change of record n: refused when n names no record; without the write lock the engine
// refuses the change itself. ok := the line may go on to the engine.
Answer GuardChangedRecord(Session& s, int32_t n, bool& ok) {
  ok = true;
  // The header in memory may be out of date without the lock, so the range is not judged against
  // it.
  if (!WriteLocked(s)) return {};
  int32_t highest = s.file->Descriptors[0].HighestNumber;
  ok = n >= 1 && n <= highest;
  return ok ? Answer{} : OutOfRange(n, highest);
}

Answer AddRec(Session& s, const Words& w) {
  std::vector<uint8_t> record;
  if (!RecordArgument(s, w[1], record)) return NotARecord();
  int32_t n = 0;
  SharedAddRecord(*s.file, n, record);
  return FromStatus(std::to_string(n));
}

Answer GetRec(Session& s, const Words& w) {
  int32_t n = 0;
  if (!ParseNumber(w[1], n)) return NotANumber("record number", w[1]);
  int32_t length = s.file->Descriptors[0].Length;
  // This comes before anything is read, since the header buffer in HighestRecord and the record
  // buffer below are both sized from this length.
  if (!RecordLengthInRange(length)) {
    return Refuse(ExecRefusal::DamagedRecordLength,
                  "the data header's record length " + std::to_string(length) + " is damaged");
  }
  int32_t highest = 0;
  if (!HighestRecord(s, highest)) return FromStatus();
  if (n < 1 || n > highest) return OutOfRange(n, highest);
  std::vector<uint8_t> record(static_cast<size_t>(length));
  SharedGetRecord(*s.file, n, record);
  return FromStatus(ToHex(record));
}

Answer PutRec(Session& s, const Words& w) {
  int32_t n = 0;
  std::vector<uint8_t> record;
  if (!ParseNumber(w[1], n)) return NotANumber("record number", w[1]);
  if (!RecordArgument(s, w[2], record)) return NotARecord();
  bool ok = true;
  // ok is tested, not the Answer, because an accepted line also returns an Answer, an empty one.
  if (Answer refused = GuardChangedRecord(s, n, ok); !ok) return refused;
  SharedPutRecord(*s.file, n, record);
  return FromStatus();
}

Answer DelRec(Session& s, const Words& w) {
  int32_t n = 0;
  if (!ParseNumber(w[1], n)) return NotANumber("record number", w[1]);
  bool ok = true;
  if (Answer refused = GuardChangedRecord(s, n, ok); !ok) return refused;
  // The free chain is looked at only under the write lock. FreeRecords reports failure through ok,
  // which is answered before free is used, and the size test keeps n inside the vector.
  if (WriteLocked(s)) {
    std::vector<bool> free = FreeRecords(*s.file, ok);
    if (!ok) return FromStatus();
    if (static_cast<size_t>(n) < free.size() && free[static_cast<size_t>(n)]) {
      return Refuse(ExecRefusal::RecordAlreadyFree,
                    "record " + std::to_string(n) + " already free");
    }
  }
  SharedDeleteRecord(*s.file, n);
  return FromStatus();
}

// "I N HEX" of addkey and delkey; a key never points below record 1. ok := the line may go on.
Answer KeyArguments(const Words& w, int32_t& index, int32_t& n, std::string& key, bool& ok) {
  // Starts as false so that an early return refuses the line. The index number is only parsed
  // here; its range is not tested.
  ok = false;
  std::vector<uint8_t> bytes;
  if (!ParseNumber(w[1], index)) return NotANumber("index", w[1]);
  if (!ParseNumber(w[2], n)) return NotANumber("record number", w[2]);
  if (!FromHex(w[3], bytes)) return Refuse(ExecRefusal::NotHex, "key " + std::string(w[3]));
  if (n < 1) return Refuse(ExecRefusal::RecordBelowOne, "record " + std::to_string(n) + " below 1");
  key = AsKey(bytes);
  ok = true;
  return {};
}

Answer AddKeyOp(Session& s, const Words& w) {
  int32_t index = 0, n = 0;
  std::string key;
  bool ok = false;
  if (Answer refused = KeyArguments(w, index, n, key, ok); !ok) return refused;
  SharedAddKey(*s.file, index, n, key);
  return FromStatus();
}

Answer DelKeyOp(Session& s, const Words& w) {
  int32_t index = 0, n = 0;
  std::string key;
  bool ok = false;
  if (Answer refused = KeyArguments(w, index, n, key, ok); !ok) return refused;
  SharedDeleteKey(*s.file, index, n, key);
  return FromStatus();
}

Answer FindKeyOp(Session& s, const Words& w) {
  int32_t index = 0;
  std::vector<uint8_t> bytes;
  if (!ParseNumber(w[1], index)) return NotANumber("index", w[1]);
  if (!FromHex(w[2], bytes)) return Refuse(ExecRefusal::NotHex, "key " + std::string(w[2]));
  int32_t n = 0;
  SharedFindKey(*s.file, index, n, AsKey(bytes));
  return FromStatus(std::to_string(n));
}

Answer NextKeyOp(Session& s, const Words& w) {
  int32_t index = 0;
  if (!ParseNumber(w[1], index)) return NotANumber("index", w[1]);
  int32_t n = 0;
  std::string key;
  SharedNextKey(*s.file, index, n, key);
  return FromStatus(std::to_string(n) + " " + ToHex(key));
}

Answer NotAVariableRecord() {
  return Refuse(ExecRefusal::NotHex, "a record of at most 65535 bytes in hex");
}

Answer AddVar(Session& s, const Words& w) {
  std::vector<uint8_t> data;
  if (!FromHex(w[1], data) || data.size() > kMaxVariableRecord) return NotAVariableRecord();
  int32_t n = 0;
  AddVariableRecord(*s.file, n, data);
  return FromStatus(std::to_string(n));
}

Answer GetVar(Session& s, const Words& w) {
  int32_t n = 0;
  if (!ParseNumber(w[1], n)) return NotANumber("record number", w[1]);
  // The length is not known beforehand, so the buffer takes the longest record; resize then cuts
  // it to the reported length, which as a uint16_t cannot exceed it.
  std::vector<uint8_t> data(kMaxVariableRecord);
  uint16_t length = 0;
  GetVariableRecord(*s.file, n, data, length);
  data.resize(length);
  return FromStatus(ToHex(data));
}

Answer PutVar(Session& s, const Words& w) {
  int32_t n = 0;
  std::vector<uint8_t> data;
  if (!ParseNumber(w[1], n)) return NotANumber("record number", w[1]);
  if (!FromHex(w[2], data) || data.size() > kMaxVariableRecord) return NotAVariableRecord();
  PutVariableRecord(*s.file, n, data);
  return FromStatus();
}

// One row of the dispatch table. needsOpenDatabase works both ways: true demands an open database,
// false demands that none is open.
struct Operation {
  std::string_view name;
  size_t minArguments;
  size_t maxArguments;
  bool needsOpenDatabase;
  Answer (*run)(Session&, const Words&);
};

// The counts leave out the operation's own name. The functions index their words unchecked, so a
// row's minimum must cover what its function reads; create takes further words as keys.
constexpr Operation kOperations[] = {
    {"create", 1, SIZE_MAX, false, Create},   {"open", 0, 0, false, Open},
    {"close", 0, 0, true, Close},       {"lock", 0, 0, true, Lock},
    {"unlock", 0, 0, true, Unlock},     {"addrec", 1, 1, true, AddRec},
    {"getrec", 1, 1, true, GetRec},     {"putrec", 2, 2, true, PutRec},
    {"delrec", 1, 1, true, DelRec},     {"addkey", 3, 3, true, AddKeyOp},
    {"delkey", 3, 3, true, DelKeyOp},   {"findkey", 2, 2, true, FindKeyOp},
    {"nextkey", 1, 1, true, NextKeyOp}, {"addvar", 1, 1, true, AddVar},
    {"getvar", 1, 1, true, GetVar},     {"putvar", 2, 2, true, PutVar},
};

// The words are views into the caller's line and last only until it changes. A carriage return
// counts as a blank, so lines ending in CR LF split the same way.
Words SplitWords(std::string_view line) {
  Words words;
  size_t at = 0;
  while (at < line.size()) {
    size_t start = line.find_first_not_of(" \t\r", at);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

Answer Run(Session& s, const Words& w) {
  for (const Operation& op : kOperations) {
    if (op.name != w[0]) continue;
    size_t arguments = w.size() - 1;
    if (arguments < op.minArguments || arguments > op.maxArguments) {
      return Refuse(ExecRefusal::ArgumentCount,
                    "wrong number of arguments for " + std::string(op.name));
    }
    // Clears what an earlier line left behind, so FromStatus answers for this line alone.
    ClearStatus();
    bool open = s.file != nullptr;
    // They differ when create or open meets an open database, or another operation meets none;
    // open tells which error to set.
    if (op.needsOpenDatabase != open) {
      SetError(open ? kErrAlreadyOpen : kErrNotOpen);
      return FromStatus();
    }
    return op.run(s, w);
  }
  return Refuse(ExecRefusal::UnknownOperation, "unknown operation " + std::string(w[0]));
}

}  // namespace

int Exec(const std::string& name, const ExecOptions& options, std::istream& in) {
  if (!StartEngine(options.network, options.networkType, options.station)) {
    return EngineFailure("engine start");
  }
  Session session{name, options.journal};
  std::string line;
  bool anyFailed = false;
  for (int number = 1; std::getline(in, line); ++number) {
    Words words = SplitWords(line);
    if (words.empty()) continue;  // a blank line is no operation and gets no answer
    Answer answer = Run(session, words);
    if (!answer.note.empty()) std::cerr << "txdb: line " << number << ": " << answer.note << "\n";
    std::cout << answer.text << std::endl;
    anyFailed = anyFailed || answer.failed;
  }
  int status = anyFailed ? 2 : 0;
  // Input may end without a "close". A failed close here replaces the status gathered from the
  // lines, and it must come before StopEngine releases the buffers.
  if (session.file != nullptr) {
    CloseRecordFile(session.file);
    if (!EngineStatus.Ok) status = EngineFailure("close");
  }
  StopEngine();
  return status;
}

}  // namespace tx::txdb
