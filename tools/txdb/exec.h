// txdb exec: operations read from standard input, one per line, each answered with one line
// (written and flushed before the next is read): "ok", "ok" and its results, "err CODE" with the
// engine's error number, or "err CODE REASON" with a code of the tool's own (below) when the tool
// refuses the line before the engine is called; each "err" also goes to standard error with its
// line number and text. A blank line is ignored and gets no answer. The
// database is reached through the multi-user layer, as the programs reach it, so a change needs
// "lock" first, also without a network.
//
// The tool guards the database against a typo: a record number that names no record of the data
// file (getrec, putrec, delrec outside 1..HighestNumber; addkey, delkey below 1) and a delrec of a
// record already on the free chain would break the file, and the engine takes them as given.
// Under the write lock the header is the one the lock brought in; a getrec without the lock reads
// the header afresh. A putrec or delrec without the lock goes to the engine, which refuses it.
#pragma once

#include <istream>
#include <string>
#include <string_view>

namespace tx::txdb {

// The tool's own codes; they lie below the engine's numbers (9900 and up).
enum class ExecRefusal : int {
  UnknownOperation = 1,
  ArgumentCount = 2,
  NotANumber = 3,
  NotHex = 4,
  NotAKey = 5,
  DamagedRecordLength = 6,
  RecordOutOfRange = 11,
  RecordBelowOne = 12,
  RecordAlreadyFree = 13,
};

struct ExecRefusalText {
  ExecRefusal code;
  std::string_view meaning;
};

inline constexpr ExecRefusalText kExecRefusals[] = {
    {ExecRefusal::UnknownOperation, "unknown operation"},
    {ExecRefusal::ArgumentCount, "wrong number of arguments"},
    {ExecRefusal::NotANumber, "not a 32-bit number where one belongs"},
    {ExecRefusal::NotHex, "not hex, or not the length the operation takes"},
    {ExecRefusal::NotAKey, "a key that is not a length 0..255 and u or d"},
    {ExecRefusal::DamagedRecordLength, "the data header's record length is damaged"},
    {ExecRefusal::RecordOutOfRange, "record number outside 1..HighestNumber"},
    {ExecRefusal::RecordBelowOne, "record number below 1"},
    {ExecRefusal::RecordAlreadyFree, "record already free"},
};

struct ExecOptions {
  bool network = false;
  int networkType = 0;
  int station = 0;
  bool journal = false;
};

// Runs the session on `in`; returns the exit status: 0 when every line was answered "ok", 2 when
// any line was answered "err", the engine cannot start or the database left open at the end
// cannot be closed.
int Exec(const std::string& name, const ExecOptions& options, std::istream& in);

}  // namespace tx::txdb
