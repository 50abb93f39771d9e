/*
 * Shows a database's headers, records and keys and checks it for damage. A command goes through
 * OpenInspected, which starts the engine, takes the read lock and opens the files, then reads
 * through the Inspected it filled, and ends in CloseInspected or FailInspected, which undo those
 * steps in reverse. Engine calls leave their result in the shared EngineStatus, so an error has to
 * be printed or saved before a later call replaces it. Only Check may exchange the opened database
 * for a temporary copy, and it keeps the lock on the original meanwhile.
 */
#include "tools/txdb/database_report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <random>
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "bbsdb/connection.h"
#include "engine/btree.h"
#include "engine/check.h"
#include "engine/data_file.h"
#include "engine/database_files.h"
#include "engine/error_numbers.h"
#include "engine/error_texts.h"
#include "engine/multi_user.h"
#include "engine/status.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "tools/output_format.h"
#include "tools/txdb/database_lock.h"
#include "tools/txdb/engine_start.h"
#include "tools/txdb/file_copy.h"
#include "tools/txdb/hex.h"
#include "tools/txdb/key_check.h"
#include "tools/txdb/progress.h"

namespace tx::txdb {

namespace {

using namespace tx::engine;

// Compared with the 16-bit number at offset 1 of the dialog file, just behind the gate byte.
constexpr uint16_t kJournalEndMark = 2000;
// A record length beyond this is taken for a damaged header rather than read into memory.
constexpr int32_t kLongestRecordShown = 1 << 24;

int LockRefused(std::string_view name, const DatabaseLock& lock, int waitSeconds) {
  std::cerr << "txdb: " << name << ": a node kept the database's write lock (" << lock.dialog.Name
            << ") for " << waitSeconds << " seconds, so it cannot be read as of one moment; try "
            << "again, or wait longer with --wait SECONDS\n";
  return 2;
}

// An engine error in the middle of a command: reported, then the database is released.
int FailInspected(Inspected& db, std::string_view what) {
  // The message comes first because its text is taken from EngineStatus, which closing the
  // database may change.
  int status = EngineFailure(db.dataBase + ": " + std::string(what));
  CloseInspected(db, status);
  return status;
}

// What the dialog file shows: missing, an unfinished journal, or the slots with their end mark.
std::string DialogState(const std::string& dataBase, bool& journalPending) {
  // Set to true only at the end, for a file of more than one byte in which the end mark was not
  // found; a missing file or one that cannot be opened leaves it false.
  journalPending = false;
  DosFile dialog;
  SetUpDosFile(dialog, ForceExtension(dataBase, "DIA"));
  if (!FileExists(dialog)) return "missing";
  if (!OpenDosFileForReading(dialog)) {
    return "cannot be opened (" + DescribeError(EngineStatus.ErrorCode) + ")";
  }
  uint32_t size = 0;
  std::array<uint8_t, 3> head{};
  bool sized = SeekDosFileEnd(dialog, size);
  // The three bytes are the gate byte and the mark. A file of 2 bytes is too short for the mark
  // and so counts as a pending journal.
  bool headRead = sized && size >= head.size() && ReadBlock(dialog, 0, head);
  CloseDosFile(dialog);
  // A failed seek or read is already reflected in `headRead`; the commands test EngineStatus later
  // and must not find it there.
  ClearStatus();
  std::string state = std::to_string(size) + " bytes, ";
  if (headRead && static_cast<uint16_t>(GetI16(head, 1)) == kJournalEndMark) {
    return state + "end mark present, no change pending";
  }
  // One byte is the gate byte alone, as a newly created dialog file has it.
  if (size <= 1) return state + "empty journal";
  journalPending = true;
  return state + "journal of an unfinished change";
}

void PrintSection(const IndexDescriptor& d, int index) {
  std::cout << "index " << index << ": key length " << int(d.KeyLength) << ", "
            << (d.AllowDuplicates ? "duplicates" : "unique") << ", root " << d.Root << ", keys "
            << d.KeyCount << ", highest page " << d.HighestNumber << ", free pages "
            << d.FreeCount << " (first " << d.FirstFree << "), page size " << d.Length << "\n";
}

void PrintInfoColumns(const Inspected& db, const std::string& dialog) {
  // Descriptor 0 describes the data file and descriptors 1 to IndexCount the indexes. Records in
  // use are the highest number less the free ones, 120 - 20 = 100 say, computed in 64 bits because
  // damaged counts could overflow 32.
  const RecordFile& f = *db.file;
  const IndexDescriptor& data = f.Descriptors[0];
  std::cout << "data file: " << f.DataFile.Name << "\n"
            << "record length: " << data.Length << "\n"
            << "records: highest " << data.HighestNumber << ", free " << data.FreeCount
            << " (first " << data.FirstFree << "), in use "
            << static_cast<int64_t>(data.HighestNumber) - data.FreeCount << "\n"
            << "in-use byte: " << int(db.inUse)
            << (db.inUse != 0 ? " (not closed properly)" : "") << "\n"
            << "indexes: " << int(f.IndexCount) << "\n";
  for (int i = 1; i <= f.IndexCount; ++i) PrintSection(f.Descriptors[i], i);
  std::cout << "dialog file: " << dialog << "\n";
}

void PrintInfoJson(const Inspected& db, const std::string& dialog) {
  const RecordFile& f = *db.file;
  const IndexDescriptor& data = f.Descriptors[0];
  tools::JsonWriter json;
  json.out = &std::cout;
  tools::JsonBeginObject(json);
  tools::JsonKey(json, "dataFile");
  tools::JsonText(json, f.DataFile.Name);
  tools::JsonKey(json, "recordLength");
  tools::JsonNumber(json, data.Length);
  // The pair type widens every value to 64 bits, so header fields of different widths go through
  // one loop; the subtraction is widened before it is made.
  for (auto [name, value] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"highestRecord", data.HighestNumber}, {"freeRecords", data.FreeCount},
           {"firstFreeRecord", data.FirstFree},
           {"recordsInUse", int64_t{data.HighestNumber} - data.FreeCount},
           {"inUseByte", db.inUse}}) {
    tools::JsonKey(json, name);
    tools::JsonNumber(json, value);
  }
  tools::JsonKey(json, "indexes");
  tools::JsonBeginArray(json);
  for (int i = 1; i <= f.IndexCount; ++i) {
    const IndexDescriptor& d = f.Descriptors[i];
    tools::JsonBeginObject(json);
    tools::JsonKey(json, "index");
    tools::JsonNumber(json, i);
    tools::JsonKey(json, "keyLength");
    tools::JsonNumber(json, d.KeyLength);
    tools::JsonKey(json, "duplicates");
    tools::JsonBool(json, d.AllowDuplicates);
    for (auto [name, value] : std::initializer_list<std::pair<const char*, int64_t>>{
             {"root", d.Root}, {"keys", d.KeyCount}, {"highestPage", d.HighestNumber},
             {"freePages", d.FreeCount}, {"firstFreePage", d.FirstFree},
             {"pageSize", d.Length}}) {
      tools::JsonKey(json, name);
      tools::JsonNumber(json, value);
    }
    tools::JsonEndObject(json);
  }
  tools::JsonEndArray(json);
  tools::JsonKey(json, "dialogFile");
  tools::JsonText(json, dialog);
  tools::JsonEndObject(json);
}

// CSV and TSV: one row for the data file and one per index.
void PrintInfoTable(const Inspected& db, const std::string& dialog, tools::OutputFormat format) {
  const RecordFile& f = *db.file;
  tools::TableWriter table{&std::cout, format,
                           {{"section", 0, false}, {"length", 0, true}, {"duplicates", 0, false},
                            {"root", 0, true}, {"count", 0, true}, {"highest", 0, true},
                            {"free", 0, true}, {"first_free", 0, true}, {"in_use_byte", 0, true},
                            {"dialog_file", 0, false}}, 0};
  tools::BeginTable(table);
  const IndexDescriptor& data = f.Descriptors[0];
  // The rows share their columns: "length" is the record length here and the key length for an
  // index, "count" the records in use here and the keys there. Cells with no meaning for a row
  // stay empty, and each row needs all ten.
  tools::WriteTableRow(table, {"data", std::to_string(data.Length), "",  "",
                               std::to_string(int64_t{data.HighestNumber} - data.FreeCount),
                               std::to_string(data.HighestNumber), std::to_string(data.FreeCount),
                               std::to_string(data.FirstFree), std::to_string(db.inUse), dialog});
  for (int i = 1; i <= f.IndexCount; ++i) {
    const IndexDescriptor& d = f.Descriptors[i];
    tools::WriteTableRow(table, {"index " + std::to_string(i), std::to_string(d.KeyLength),
                                 d.AllowDuplicates ? "yes" : "no", std::to_string(d.Root),
                                 std::to_string(d.KeyCount), std::to_string(d.HighestNumber),
                                 std::to_string(d.FreeCount), std::to_string(d.FirstFree), "",
                                 ""});
  }
  tools::EndTable(table);
}

void PrintInfo(const Inspected& db, const std::string& dialog, tools::OutputFormat format) {
  switch (format) {
    case tools::OutputFormat::Columns: return PrintInfoColumns(db, dialog);
    case tools::OutputFormat::Json: return PrintInfoJson(db, dialog);
    // CSV and TSV both come here; the table writer tells them apart by `format`.
    default: return PrintInfoTable(db, dialog, format);
  }
}

// A number that follows `word` in the fault's text ("index 2: ...", "record 17 ..."), empty
// when there is none.
std::string NumberAfter(const std::string& fault, const std::string& word, bool atStart) {
  // Only the first occurrence of the word counts. For "index 2: ..." and "index" the digits start
  // at 0 + 5 + 1 = 6 and end at 7, giving "2"; a word followed by something other than a digit
  // gives an empty text. `atStart` refuses a word found further on in the line.
  std::size_t at = fault.find(word + " ");
  if (at == std::string::npos || (atStart && at != 0)) return {};
  std::size_t digits = at + word.size() + 1, end = digits;
  while (end < fault.size() && std::isdigit(static_cast<unsigned char>(fault[end]))) ++end;
  return fault.substr(digits, end - digits);
}

// What part of the database a fault is about, by the way each check words its line.
std::string KindOf(const std::string& fault) {
  // The first matching beginning decides. The lines that Check itself adds are matched here too,
  // so a change to the wording of a fault has to be made in this list as well, or its kind becomes
  // "other".
  for (auto [start, kind] : std::initializer_list<std::pair<const char*, const char*>>{
           {"in-use byte", "in-use"}, {"dialog file", "journal"}, {"headers", "header"},
           {"data file", "data-file"}, {"index ", "index"}, {"record ", "record"}}) {
    if (fault.starts_with(start)) return kind;
  }
  return "other";
}

void PrintFaults(const std::vector<std::string>& faults, tools::OutputFormat format) {
  tools::TableWriter table{&std::cout, format,
                           {{"kind", 0, false}, {"index", 0, true}, {"record", 0, true},
                            {"page", 0, true}, {"fault", 0, false}}, 0};
  tools::BeginTable(table);
  for (const std::string& fault : faults) {
    // A fault that begins "record 17" gets the kind "record" and 17 in its record column, with the
    // index column empty. Record and page numbers are taken from anywhere in the line, the index
    // number only from its start.
    tools::WriteTableRow(table, {KindOf(fault), NumberAfter(fault, "index", true),
                                 NumberAfter(fault, "record", false),
                                 NumberAfter(fault, "page", false), fault});
  }
  tools::EndTable(table);
}

bool ParseIndex(std::string_view text, int& index) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
  // The whole text must be used up: "2" passes, while "2x", an empty text and a number too large
  // for an int are refused.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

int OpenInspected(std::string_view name, Inspected& db, int waitSeconds,
                  int16_t* headerDamage) {
  if (!StartEngine(false, 0, 0)) return OpenFailure(name);
  std::string indexBase;
  SplitFileNames(name, db.dataBase, indexBase);
  switch (TakeReadLock(db.lock, ForceExtension(db.dataBase, "DIA"), waitSeconds)) {
    case LockResult::Held: break;
    // TryFor has closed the dialog file by now, so only the engine is left to stop; the file's
    // name is still in the lock for the message.
    case LockResult::Busy: StopEngine(); return LockRefused(name, db.lock, waitSeconds);
    case LockResult::Failed:  // a copy of a database taken apart, say: read all the same
      std::cerr << "txdb: " << db.lock.dialog.Name << ": cannot be opened to take the "
                << "database's read lock (" << DescribeError(EngineStatus.ErrorCode)
                << "); read without it, so a node's change may show half done\n";
      // The status tested after the open below must speak of the open alone, not of the lock that
      // was not taken.
      ClearStatus();
      break;
  }
  OpenFileSetForInspection(db.file, db.dataBase, indexBase, db.inUse);
  if (EngineStatus.Ok) return 0;
  const int16_t code = EngineStatus.ErrorCode;
  // These three codes mean that the headers hold impossible values. A caller that passed
  // `headerDamage` gets the code and status 1 without a message; for others it is an ordinary
  // failed open with status 2.
  const bool damaged = code == kErrStoredIndexCount || code == kErrStoredPageSize ||
                       code == kErrRecordLengthTooSmall;
  if (damaged && headerDamage != nullptr) *headerDamage = code;
  // OpenFailure reads EngineStatus, so it runs before the release, which closes a file and may
  // change it.
  int status = damaged && headerDamage != nullptr ? 1 : OpenFailure(name);
  ReleaseDatabaseLock(db.lock);
  StopEngine();
  return status;
}

int CloseInspected(Inspected& db, int status) {
  CloseInspectedFileSet(db.file);
  // A failed close overrides the status passed in, even a 1 for damage found. The lock is released
  // only after the files are closed.
  if (!EngineStatus.Ok) status = EngineFailure("close");
  ReleaseDatabaseLock(db.lock);
  StopEngine();
  return status;
}

// The caller must have checked the record length first, since the file size is divided by it;
// Records does so with RecordLengthReadable.
std::vector<bool> FreeRecords(RecordFile& f, bool& ok) {
  const IndexDescriptor& d = f.Descriptors[0];
  uint32_t size = 0;
  ok = SeekDosFileEnd(f.DataFile, size);
  // The file's size bounds the list whatever the header claims: a HighestNumber of 2000000000 in a
  // file of 2100 bytes with records of 100 gives min(2000000000, 21) = 21, so 22 flags. Flag 0 is
  // unused, which lets a record number serve as the index, and a negative HighestNumber leaves
  // just that flag.
  int32_t held = static_cast<int32_t>(std::min<int64_t>(d.HighestNumber, size / d.Length));
  std::vector<bool> free(static_cast<size_t>(std::max(held, 0)) + 1, false);
  // A free record holds the number of the next one in its first four bytes. With FirstFree 7, a
  // link to 3 there and 0 in record 3, records 7 and 3 are marked and the walk ends. The test of
  // `free[n]` stops a chain that runs back into itself.
  for (int32_t n = d.FirstFree; ok && n >= 1 && n <= held && !free[n];) {
    free[n] = true;
    std::array<uint8_t, 4> link{};
    ok = ReadBlock(f.DataFile, int64_t{n} * d.Length, link);
    if (!ok) break;
    n = GetI32(link, 0);
  }
  return free;
}

int EngineFailure(std::string_view what) {
  std::cerr << "txdb: " << what << ": " << DescribeError(EngineStatus.ErrorCode) << "\n";
  return 2;
}

int OpenFailure(std::string_view name) {
  std::cerr << "txdb: " << name << ": " << DescribeError(EngineStatus.ErrorCode)
            << bbsdb::DatabaseFileTroubles(name, platform::OpenMode::ReadOnlyDenyNone) << "\n";
  return 2;
}

bool RecordLengthInRange(int32_t length) {
  // Both ends are allowed, so the longest is 16777216 bytes. The lower bound also keeps zero and
  // negative lengths away from the divisions and buffer sizes that follow.
  return length >= static_cast<int32_t>(kDataHeaderSize) && length <= kLongestRecordShown;
}

bool RecordLengthReadable(std::string_view command, int32_t length) {
  if (RecordLengthInRange(length)) return true;
  std::cerr << "txdb: " << command << ": the data header's record length " << length
            << " is damaged\n";
  return false;
}

int64_t MostEntries(RecordFile& f) {
  uint32_t size = 0;
  // Without an index, neither the index file nor IndexRowLength is touched.
  bool sized = f.IndexCount > 0 && SeekDosFileEnd(f.IndexFile, size);
  // A failed seek only lowers the bound to one page's worth, and must not look like an error of
  // the key walk that follows.
  ClearStatus();
  int64_t pages = sized ? size / f.IndexRowLength : 0;
  // An index file with room for 10 pages gives 62 * 10 = 620. The whole file is counted for a
  // single index, so the bound is generous and a sound index stays within it.
  return kMaxItems * std::max<int64_t>(pages, 1);
}

int SharedPageFound(std::string_view command) {
  std::cerr << "txdb: " << command << ": the index returns more entries than its pages can "
            << "hold: a page is shared by two parents (the tree is damaged)\n";
  return 1;
}

int Info(std::string_view name, const ViewOptions& options) {
  Inspected db;
  if (int failed = OpenInspected(name, db, options.waitSeconds)) return failed;
  bool journalPending = false;
  // The dialog file's state is only shown: a pending journal does not change the exit status of
  // info.
  PrintInfo(db, DialogState(db.dataBase, journalPending), options.format);
  return CloseInspected(db, 0);
}

std::string Counted(std::size_t count, std::string_view thing) {
  // Gives "1 fault", but "0 faults" and "3 faults".
  return std::to_string(count) + " " + std::string(thing) + (count == 1 ? "" : "s");
}

// The end of check's report for people: the count and what mends the faults.
void PrintCheckSummary(std::string_view name, const std::vector<std::string>& faults,
                       BoardLayout layout, bool headers) {
  if (faults.empty()) {
    std::cout << "no damage found\n";
    return;
  }
  std::cout << Counted(faults.size(), "fault");
  // With damaged headers the layout has to be named to repair; it is filled in when the record
  // length revealed it and left to the reader otherwise. With sound headers and no known layout,
  // only the count is printed.
  if (headers && layout != BoardLayout::None) {
    std::cout << "; txdb repair " << name << " --"
              << (layout == BoardLayout::Users ? "users" : "files")
              << " rebuilds the headers and indexes from the records (its record length is "
              << LayoutName(layout) << "'s)";
  } else if (headers) {
    std::cout << "; txdb repair " << name << " --users (or --files, the layout it has) "
              << "rebuilds the headers and indexes from the records";
  } else if (layout != BoardLayout::None) {
    std::cout << "; txdb repair " << name << " rebuilds the indexes and the free chain from "
              << "the records";
  }
  std::cout << "\n";
}

void PrintCheck(std::string_view name, const std::vector<std::string>& faults,
                BoardLayout layout, bool headers, tools::OutputFormat format) {
  // The other formats carry the faults alone, without the summary, so that a program reading them
  // meets nothing but rows.
  if (format != tools::OutputFormat::Columns) return PrintFaults(faults, format);
  for (const std::string& fault : faults) std::cout << fault << "\n";
  PrintCheckSummary(name, faults, layout, headers);
}

// A copy of the three files in a directory of its own under the host's temporary directory,
// opened once through the multi-user layer so that the journal is undone there as the next
// node's open undoes it, then opened for inspection in place of the database. The database
// itself is not written. False with `why` when the copy cannot be made or opened.
bool InspectReplayedCopy(Inspected& db, std::filesystem::path& directory, std::string& why) {
  std::error_code error;
  std::random_device random;
  // The random number keeps two checks running at once apart. create_directory returns false for a
  // directory that exists, so one made by somebody else is not used.
  directory = std::filesystem::temp_directory_path(error) /
              ("txdb-check-" + std::to_string(random()));
  if (error || !std::filesystem::create_directory(directory, error)) {
    directory.clear();  // not ours to remove: there already, or never made
    why = "no directory for a copy under the temporary directory";
    return false;
  }
  const std::string copy = (directory / "COPY").string();
  bool ok = true;
  for (const char* extension : {"DAT", "IX", "DIA"}) {
    // After the first failed copy `ok` stays false and the remaining files are skipped.
    ok = ok && CopyWholeFile(ForceExtension(db.dataBase, extension), ForceExtension(copy, extension));
  }
  RecordFile* replayed = nullptr;
  // Opening undoes the journal, and closing finishes the copy's files before they are opened again
  // for inspection. The status is tested after each of the two steps, as either can fail.
  if (ok) OpenRecordFile(replayed, copy);
  ok = ok && EngineStatus.Ok;
  if (ok) CloseRecordFile(replayed);
  ok = ok && EngineStatus.Ok;
  // Up to here db.file is still the original database, so the caller can go on and check that as
  // it stands.
  if (!ok) {
    why = "the copy with the change undone cannot be made (" +
          DescribeError(EngineStatus.ErrorCode) + ")";
    return false;
  }
  // From here the original's files are closed, though its lock stays held in db.lock. The open
  // below also replaces db.inUse with the copy's byte.
  CloseInspectedFileSet(db.file);
  OpenFileSetForInspection(db.file, copy, copy, db.inUse);
  if (EngineStatus.Ok) return true;
  why = "the copy with the change undone cannot be opened (" +
        DescribeError(EngineStatus.ErrorCode) + ")";
  // Tells Check that neither the original nor the copy is open any more.
  db.file = nullptr;
  return false;
}

// The board layout whose record length the data header holds, for a database whose index
// headers cannot be read; None when neither's or unreadable.
BoardLayout LayoutByRecordLength(std::string_view name) {
  std::string dataBase, indexBase;
  SplitFileNames(name, dataBase, indexBase);
  DosFile data;
  SetUpDosFile(data, ForceExtension(dataBase, "DAT"));
  std::array<uint8_t, kDataHeaderSize> header{};
  // The header is read straight from the data file, because the engine has refused to open the
  // database as a whole.
  bool read = OpenDosFileForReading(data) && ReadBlock(data, 0, header);
  // The open may have worked and only the read failed, so the handle decides whether there is a
  // file to close.
  if (data.Handle != platform::kNoHandle) CloseDosFile(data);
  ClearStatus();
  if (!read) return BoardLayout::None;
  const int32_t length = GetI32(header, kDataRecordLength);
  // The Files layout is tried first, so it would win if a length fitted both.
  if (RecordLengthFits(BoardLayout::Files, length)) return BoardLayout::Files;
  return RecordLengthFits(BoardLayout::Users, length) ? BoardLayout::Users : BoardLayout::None;
}

int Check(std::string_view name, const ViewOptions& options) {
  Inspected db;
  int16_t headerDamage = 0;
  if (int failed = OpenInspected(name, db, options.waitSeconds, &headerDamage)) {
    // A zero means another kind of failure, which OpenInspected has already reported. In both
    // cases it has released everything, so nothing is closed here.
    if (headerDamage == 0) return failed;
    PrintCheck(name, {"headers cannot be read as they stand: " + DescribeError(headerDamage)},
               LayoutByRecordLength(name), true, options.format);
    return 1;
  }
  std::vector<std::string> faults;
  bool journalPending = false;
  // Only the flag is wanted; the text is for info.
  DialogState(db.dataBase, journalPending);
  std::filesystem::path copy;
  if (journalPending) {
    // Said first, and not damage: the next open undoes the change, so the database is checked
    // as that undo leaves it.
    std::string why;
    // Sets `copy` as soon as the directory is made, even when a later step fails, so removing it
    // is up to this function.
    const bool replayed = InspectReplayedCopy(db, copy, why);
    if (options.format == tools::OutputFormat::Columns) {
      std::cout << "dialog file: the journal of an unfinished change waits (a node ended inside "
                   "a change); the next node's open undoes it. "
                << (replayed ? "Checked as that undo leaves the database:"
                             : "The database as it stands, as " + why + ":")
                << "\n";
    }
    // A change undone in the copy is no fault and can still end in status 0; one that could not be
    // undone is listed and makes the status 1.
    if (!replayed) {
      faults.push_back("dialog file: the journal of an unfinished change waits");
      // With no file set open CloseInspected cannot be used, so the lock, the engine and the
      // directory are dealt with one by one.
      if (db.file == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(copy, ignored);
        ReleaseDatabaseLock(db.lock);
        StopEngine();
        return EngineFailure(std::string(name) + ": check");
      }
    }
  }
  if (db.inUse != 0) faults.push_back("in-use byte set: the database was not closed properly");
  StartProgress("checking the tree of every index and the free chains", 0);
  bool read = CheckDatabase(*db.file, faults);
  EndProgress();
  BoardLayout layout = LayoutOf(*db.file);
  // The board's keys are checked only when the general check could read the database and the
  // layout is known; an unknown layout is not a fault.
  read = read && (layout == BoardLayout::None || CheckBoardKeys(*db.file, layout, faults));
  // -1 stands for a check cut short by an engine error. Its list of faults would be incomplete, so
  // it is not printed and the exit status becomes 2.
  int status = read ? (faults.empty() ? 0 : 1) : -1;
  if (read) PrintCheck(name, faults, layout, false, options.format);
  status = status < 0 ? FailInspected(db, "check") : CloseInspected(db, status);
  // The copy's files are open until the close above, so the directory goes last. The path is empty
  // when no copy was needed or its directory could not be made, and a failed removal does not
  // change the status.
  if (!copy.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(copy, ignored);
  }
  return status;
}

int Records(std::string_view name, const ViewOptions& options) {
  Inspected db;
  if (int failed = OpenInspected(name, db, options.waitSeconds)) return failed;
  RecordFile& f = *db.file;
  int32_t length = f.Descriptors[0].Length;
  // Has to come before FreeRecords, which divides by the length, and before the buffer sized by
  // it.
  if (!RecordLengthReadable("records", length)) return CloseInspected(db, 1);
  bool ok = true;
  std::vector<bool> free = FreeRecords(f, ok);
  std::vector<uint8_t> record(static_cast<size_t>(length));
  for (int32_t n = 1; ok && n <= f.Descriptors[0].HighestNumber; ++n) {
    // `free` may be shorter than HighestNumber when the file is cut off. A number past its end is
    // not skipped but read, so that the engine's error shows the missing record.
    if (static_cast<size_t>(n) < free.size() && free[n]) continue;
    GetRecord(f, n, record);
    ok = EngineStatus.Ok;
    if (ok) std::cout << n << " " << ToHex(record) << "\n";
  }
  // Covers a failed walk of the free chain, after which no record is printed, and a failed record
  // read, after which the records before it have been printed.
  if (!ok) return FailInspected(db, "records");
  return CloseInspected(db, 0);
}

int Keys(std::string_view name, std::string_view indexText, const ViewOptions& options) {
  int index = 0;
  // Checked before the database is opened, so a mistyped number neither waits for the lock nor
  // needs a release.
  if (!ParseIndex(indexText, index)) {
    std::cerr << "txdb: keys: " << indexText << " is not an index number\n";
    return 2;
  }
  Inspected db;
  if (int failed = OpenInspected(name, db, options.waitSeconds)) return failed;
  RecordFile& f = *db.file;
  int64_t most = MostEntries(f);
  RewindCursor(f, index);
  int32_t n = 0;
  std::string key;
  int64_t shown = 0;
  for (NextKey(f, index, n, key); EngineStatus.Ok; NextKey(f, index, n, key)) {
    // The count is tested before printing: with a bound of 620, the 621st entry ends the walk
    // unprinted with status 1.
    if (++shown > most) return CloseInspected(db, SharedPageFound("keys"));
    std::cout << n << " " << ToHex(key) << "\n";
  }
  // Running out of keys is how a good walk ends; any other code is an engine error.
  if (EngineStatus.ErrorCode != kErrNoFurtherKey) return FailInspected(db, "keys");
  return CloseInspected(db, 0);
}

}  // namespace tx::txdb
