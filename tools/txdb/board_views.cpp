/*
 * Prints board records as tables or as one record's fields, after checking that the opened
 * database has the layout the view needs. A BoardView ties a layout to its columns and to the
 * function that turns a record into cells, so ShowAll and ShowOne serve users and files alike.
 * Both go through OpenForView, then ReadRecord, then the view's cells function, and finish with
 * CloseInspected, whose result is the command's status. Engine calls report through the shared
 * EngineStatus, which has to be tested before another engine call replaces it.
 */
#include "tools/txdb/board_views.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "engine/btree.h"
#include "engine/data_file.h"
#include "engine/error_numbers.h"
#include "engine/error_texts.h"
#include "engine/status.h"
#include "engine/variable_records.h"
#include "tools/txdb/board_layout.h"
#include "tools/txdb/hex.h"

namespace tx::txdb {

namespace {

using namespace tx::bbsdb;
using engine::EngineStatus;
using engine::RecordFile;
using tools::RecordText;
using tools::TableColumn;
using Record = std::vector<uint8_t>;

// A width that holds every record number, so a row of a large board pushes no column after it;
// the figures' widths hold every 16-bit count and the sizes a board has.
constexpr int kRecordWidth = 10;
constexpr uint16_t kVarBufferBytes = 4096;

// The cells function must return one value per column, in column order: the cells carry no names,
// and ShowFields looks up each label by the cell's position.
struct BoardView {
  BoardLayout layout;
  std::vector<TableColumn> columns;
  bool whole;  // the whole record (with its attachment), else the fixed part
  std::vector<std::string> (*cells)(int32_t n, const Record& record);
};

std::string Number(int64_t value) { return std::to_string(value); }

std::string Text(const Record& r, std::size_t offset, std::size_t room) {
  return RecordText(GetText(r, offset, room));
}

// The level cell asks for 10 characters, the width of its column, while UserFields uses the
// field's full length.
std::vector<std::string> UserRow(int32_t n, const Record& r) {
  return {Number(n), Text(r, kUserName, kUserNameLength), Text(r, kUserSecurityName, 10),
          Number(GetU16(r, kUserUploadCount)), Number(GetI32(r, kUserUploadKb)),
          Number(GetU16(r, kUserDownloadCount)), Number(GetI32(r, kUserDownloadKb))};
}

// Reads nothing beyond the fixed part, which is why kFiles can leave attachments unread. A cell
// added here from the attachment would need that flag changed.
std::vector<std::string> FileRow(int32_t n, const Record& r) {
  return {Number(n), Text(r, kFileName, kFileNameLength), Number(GetU16(r, kFileArea)),
          Number(GetI32(r, kFileSize)), Number(GetU16(r, kFileTimesDownloaded)),
          Text(r, kFileDescription, kFileDescriptionLength)};
}

// The whole flag makes no difference for users: ReadRecord fetches their records in full either
// way.
const BoardView kUsers{BoardLayout::Users,
                       {{"n", kRecordWidth, true}, {"name", 25, false}, {"level", 10, false},
                        {"uploads", 7, true}, {"upload_kb", 9, true}, {"downloads", 9, true},
                        {"download_kb", 9, true}},
                       true, UserRow};
const BoardView kFiles{BoardLayout::Files,
                       {{"n", kRecordWidth, true}, {"name", 12, false}, {"area", 4, true},
                        {"size", 10, true}, {"downloads", 9, true}, {"description", 0, false}},
                       false, FileRow};

// The last cell is worked out from the record's length, not read from a field: 882 bytes give (882
// - 870) / 4 = 3 tail entries. The layout check at opening ensures that the division is exact and
// not negative.
std::vector<std::string> UserFields(int32_t n, const Record& r) {
  return {Number(n), Text(r, kUserName, kUserNameLength),
          Text(r, kUserSecurityName, kUserSecurityNameLength),
          Text(r, kUserAltName, kUserAltNameLength), Number(GetU16(r, kUserIndexedNumber)),
          Number(GetU16(r, kUserUploadCount)), Number(GetI32(r, kUserUploadKb)),
          Number(GetU16(r, kUserDownloadCount)), Number(GetI32(r, kUserDownloadKb)),
          Number(GetI32(r, kUserDownloadCountAlt)), Number(GetI32(r, kUserDownloadKbAlt)),
          Number((static_cast<int64_t>(r.size()) - static_cast<int64_t>(kUserTail)) / 4)};
}

std::string Keywords(const Record& r) {
  std::string words;
  for (std::size_t slot = 0; slot < kKeywordSlots; ++slot) {
    // Slots lie one byte further apart than the keyword length. An empty slot is skipped without
    // ending the loop, so keywords after a gap still appear, parted by one space.
    std::string word = Text(r, kFileKeywords + slot * (kKeywordLength + 1), kKeywordLength);
    if (word.empty()) continue;
    if (!words.empty()) words += ' ';
    words += word;
  }
  return words;
}

std::vector<std::string> FileFields(int32_t n, const Record& r) {
  const uint16_t flags = GetU16(r, kFileFlags), attached = GetU16(r, kFileAttachLength);
  // Limits the hex dump to the bytes actually read. If the field says 300 but 100 bytes follow the
  // fixed part, attach_length shows 300 and the attachment 100 bytes. The subtraction is unsigned
  // and relies on ReadRecord never handing over less than the fixed part.
  const std::size_t shown = std::min<std::size_t>(attached, r.size() - kFileFixedLength);
  return {Number(n), Text(r, kFileName, kFileNameLength), Number(GetI32(r, kFileSize)),
          Number(GetU16(r, kFileArea)), DateText(GetU16(r, kFileDate)),
          TimeText(GetI32(r, kFileTime)), DateText(GetU16(r, kFileTransferDate)),
          TimeText(GetI32(r, kFileTransferTime)), Text(r, kFileUploader, kFileUploaderLength),
          Text(r, kFileDescription, kFileDescriptionLength),
          Text(r, kFileAuxText, kFileAuxTextLength), Number(GetU16(r, kFileTimesDownloaded)),
          Number(flags), (flags & kFailedScanFlag) != 0 ? "yes" : "no",
          (flags & kGroupFlag) != 0 ? "yes" : "no", Keywords(r), Number(attached),
          ToHex(std::span<const uint8_t>(r).subspan(kFileFixedLength, shown))};
}

// The widths are 0 because ShowFields lays out the Columns format itself, using the names alone.
const BoardView kUser{BoardLayout::Users,
                      {{"n", 0, true}, {"name", 0, false}, {"security_name", 0, false},
                       {"alt_name", 0, false}, {"indexed_number", 0, true},
                       {"uploads", 0, true}, {"upload_kb", 0, true}, {"downloads", 0, true},
                       {"download_kb", 0, true}, {"downloads_alt", 0, true},
                       {"download_kb_alt", 0, true}, {"tail_entries", 0, true}},
                      true, UserFields};
const BoardView kFile{BoardLayout::Files,
                      {{"n", 0, true}, {"name", 0, false}, {"size", 0, true}, {"area", 0, true},
                       {"file_date", 0, false}, {"file_time", 0, false},
                       {"transfer_date", 0, false}, {"transfer_time", 0, false},
                       {"uploader", 0, false}, {"description", 0, false},
                       {"aux_text", 0, false}, {"downloads", 0, true}, {"flags", 0, true},
                       {"failed_scan", 0, false}, {"group_flag", 0, false},
                       {"keywords", 0, false}, {"attach_length", 0, true},
                       {"attachment", 0, false}},
                      true, FileFields};

// One line naming what the database is, for a view of the other layout or of neither.
int WrongLayout(std::string_view name, const RecordFile& f, BoardLayout wanted) {
  BoardLayout has = LayoutOf(f);
  std::cerr << "txdb: " << name << ": not " << LayoutName(wanted) << " but "
            << (has == BoardLayout::None ? std::string("a database of neither board layout")
                                         : "the layout of " + std::string(LayoutName(has)))
            << " (record length " << f.Descriptors[0].Length << ", " << int(f.IndexCount)
            << (f.IndexCount == 1 ? " index: " : " indexes: ") << KeysText(f) << ")\n";
  return 2;
}

// Returns false with the engine's error still in EngineStatus, for the caller to report. After a
// failure the buffer's contents must not be shown.
bool ReadRecord(RecordFile& f, int32_t n, const BoardView& view, bool whole, Record& record) {
  const bool files = view.layout == BoardLayout::Files;
  // Makes room for the longest attachment before a whole file record is read. Callers reuse one
  // buffer, and the last record may have shrunk it, so it is sized again on each call.
  record.resize(static_cast<std::size_t>(engine::DataRecordLength(f)) +
                (whole && files ? kMaxAttachLength : 0));
  if (!files) {
    engine::GetRecord(f, n, record);
    return EngineStatus.Ok;
  }
  uint16_t length = 0;
  if (whole) {
    engine::GetVariableRecord(f, n, record, length);
  } else {
    // Fetches the fixed part alone, which spares a listing from following attachment chains.
    length = engine::GetVariableRecordPart(f, n, record, kFileFixedLength);
  }
  // Trims the buffer to what was read but never below the fixed part, since the cell functions
  // read fields at fixed offsets without checking the size.
  if (EngineStatus.Ok) record.resize(std::max<std::size_t>(length, kFileFixedLength));
  return EngineStatus.Ok;
}

// Opens the database under its read lock with the view's layout; 0, or the status reported.
int OpenForView(std::string_view name, const BoardView& view, const ViewOptions& options,
                Inspected& db) {
  if (int failed = OpenInspected(name, db, options.waitSeconds)) return failed;
  if (LayoutOf(*db.file) != view.layout) {
    // WrongLayout runs as an argument, so it reads the headers before the database is closed.
    return CloseInspected(db, WrongLayout(name, *db.file, view.layout));
  }
  if (!engine::AllocVarRecBuffer(kVarBufferBytes)) {
    EngineFailure(std::string(name) + ": buffer");
    return CloseInspected(db, 2);
  }
  return 0;
}

// Every record that index 1 points at, read and shown in key order.
int ShowAll(std::string_view name, const BoardView& view, const ViewOptions& options) {
  Inspected db;
  if (int failed = OpenForView(name, view, options, db)) return failed;
  RecordFile& f = *db.file;
  tools::TableWriter table{&std::cout, options.format, view.columns, 0};
  tools::BeginTable(table);
  Record record;
  // A sound index cannot yield more entries than this, so the count ends a walk that a damaged
  // tree would send round in circles.
  const int64_t most = MostEntries(f);
  int64_t shown = 0;
  // Puts the cursor before the first key, so that the first NextKey returns the lowest one.
  engine::RewindCursor(f, 1);
  int32_t n = 0;
  std::string key;
  for (engine::NextKey(f, 1, n, key); EngineStatus.Ok; engine::NextKey(f, 1, n, key)) {
    // The count is tested before the read. A failed read leaves the loop at once, keeping its
    // error code for the check after the table.
    if (++shown > most || !ReadRecord(f, n, view, view.whole, record)) break;
    tools::WriteTableRow(table, view.cells(n, record));
  }
  tools::EndTable(table);
  // The walk ends after the last key, at a failed read, or in a damaged tree.
  int status = 0;
  // Tested first because the last NextKey succeeded in this case, and the error code would
  // otherwise be reported as a failed read. Rows already written stay in the output.
  if (shown > most) {
    status = SharedPageFound(name);
  } else if (EngineStatus.ErrorCode != engine::kErrNoFurtherKey) {
    // Running out of keys is the normal end of the walk, so that code leaves the status at 0.
    status = EngineFailure(std::string(name) + ": read");
  }
  return CloseInspected(db, status);
}

// One record as "field  value" lines for people, else as a table of one row.
void ShowFields(const BoardView& view, const std::vector<std::string>& cells,
                tools::OutputFormat format) {
  if (format != tools::OutputFormat::Columns) {
    tools::TableWriter table{&std::cout, format, view.columns, 0};
    tools::BeginTable(table);
    tools::WriteTableRow(table, cells);
    tools::EndTable(table);
    return;
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    std::string label = view.columns[i].name;
    // Pads the label to a fixed column. The longest name, download_kb_alt, has 15 characters and
    // keeps one space; a name of 16 or more would touch its value or be cut.
    label.resize(16, ' ');
    std::cout << label << cells[i] << "\n";
  }
}

// Takes the name twice: key is the encoded form index 1 is searched with, wanted is what the user
// typed, for the message.
int ShowOne(std::string_view name, const BoardView& view, const std::string& key,
            std::string_view wanted, const ViewOptions& options) {
  Inspected db;
  if (int failed = OpenForView(name, view, options, db)) return failed;
  int32_t n = 0;
  engine::FindKey(*db.file, 1, n, key);
  // Only a missing key means status 1; other lookup errors fall through to the engine failure
  // below.
  if (!EngineStatus.Ok && EngineStatus.ErrorCode == engine::kErrKeyNotFound) {
    std::cerr << "txdb: " << name << ": no " << (view.layout == BoardLayout::Users ? "user" : "file")
              << " named '" << RecordText(wanted) << "'\n";
    return CloseInspected(db, 1);
  }
  Record record;
  // A failed lookup skips the read, so EngineFailure still sees the lookup's own error. The whole
  // record is asked for, whatever the view's flag says.
  if (!EngineStatus.Ok || !ReadRecord(*db.file, n, view, true, record)) {
    return CloseInspected(db, EngineFailure(std::string(name) + ": read"));
  }
  ShowFields(view, view.cells(n, record), options.format);
  return CloseInspected(db, 0);
}

}  // namespace

std::string DateText(uint16_t day) {
  if (day == kNoDate) return {};
  using namespace std::chrono;
  // Day 0 is 1900-01-01, so 36524 gives 2000-01-01. The largest day, 65534, falls in 2079, so the
  // year has four digits and the text fits the buffer.
  const year_month_day date{sys_days{year{1900} / January / 1} + days{day}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::string TimeText(int64_t seconds) {
  if (seconds < 0 || seconds > 86399) return {};
  char text[16];
  // 45296 gives 12:34:56: 45296 / 3600 is 12, 45296 / 60 % 60 is 34 and 45296 % 60 is 56.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

int Users(std::string_view name, const ViewOptions& options) {
  return ShowAll(name, kUsers, options);
}

int Files(std::string_view name, const ViewOptions& options) {
  return ShowAll(name, kFiles, options);
}

int User(std::string_view name, std::string_view userName, const ViewOptions& options) {
  // The name is cut to the field's length before the key is built, since a stored name cannot be
  // longer; the uncut name goes along for the message.
  return ShowOne(name, kUser, UserNameKey(Cut(userName, kUserNameLength)), userName, options);
}

int File(std::string_view name, std::string_view fileName, const ViewOptions& options) {
  return ShowOne(name, kFile, FileNameKey(Cut(fileName, kFileNameLength)), fileName, options);
}

}  // namespace tx::txdb
