/*
 * Prints the board's configuration files as tables, or as labelled lines for the single
 * MAKEWILD.DAT record. A view reads the whole file, cuts it into records of fixed size, decodes
 * them into structs and turns each struct into a row of text cells. Three views share ShowRecords
 * and differ in the record size, column list, decoder and cell function they pass; MakewildView
 * does the steps itself. Cells are matched to columns by position alone, so the two lists must
 * change together. Data goes to standard output and messages to standard error.
 */
#include "tools/txdb/board_file_views.h"

#include <iostream>
#include <string>
#include <vector>

#include "frame/board_records.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/files.h"
#include "tools/txdb/board_views.h"

namespace tx::txdb {

namespace {

using tools::RecordText;
using tools::TableColumn;
using Bytes = std::vector<uint8_t>;

// The whole file; false with a message when it cannot be read.
bool ReadWholeFile(std::string_view path, Bytes& bytes) {
  // Each step runs only while error is still kDosOk, so the first failure is the one reported. The
  // handle starts as kNoHandle so that the single close below serves success and failure alike.
  platform::FileHandle handle = platform::kNoHandle;
  int error = platform::OpenFile(path, platform::OpenMode::ReadOnlyDenyNone, handle);
  uint32_t size = 0;
  if (error == platform::kDosOk) error = platform::FileSize(handle, size);
  uint32_t read = 0;
  if (error == platform::kDosOk) {
    bytes.resize(size);
    error = platform::ReadFile(handle, bytes, read);
    // Cuts the buffer to what was really read; if the file shrank after its size was taken, the
    // zero bytes left by the first resize would otherwise pass for data.
    bytes.resize(read);
  }
  if (handle != platform::kNoHandle) platform::CloseFile(handle);
  if (error != platform::kDosOk) {
    std::cerr << "txdb: " << path << ": " << platform::IoErrorText(error) << "\n";
    return false;
  }
  return true;
}

// The file's whole records of `size` bytes; false with a message when it holds none.
bool ReadRecords(std::string_view path, std::size_t size, std::vector<Bytes>& records) {
  Bytes bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  // The condition admits whole records only: 250 bytes with a size of 100 give records at 0 and
  // 100, and the last 50 bytes are left over.
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
    records.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  // An empty file ends here as well, with "0 bytes" in the message.
  if (records.empty()) {
    std::cerr << "txdb: " << path << ": " << bytes.size() << " bytes, not one whole record of "
              << size << " bytes\n";
    return false;
  }
  // A remainder is only a warning: the whole records are still shown and the view's status stays
  // 0. With 250 bytes and a size of 100 it names the last 50.
  if (bytes.size() % size != 0) {
    std::cerr << "txdb: " << path << ": the last " << bytes.size() % size
              << " bytes are no whole record of " << size << " bytes and are not shown\n";
  }
  return true;
}

std::string Number(int64_t value) { return std::to_string(value); }

// Size is part of the decoder's type, so a decoder for another record size does not compile. The
// cell function receives the record's index from 0 and must return one cell per column, in the
// same order.
template <std::size_t Size, typename Record>
int ShowRecords(std::string_view path, tools::OutputFormat format, std::vector<TableColumn> columns,
                void (*decode)(std::span<const uint8_t, Size>, Record&),
                std::vector<std::string> (*cells)(std::size_t n, const Record& record)) {
  std::vector<Bytes> records;
  // Reading comes before BeginTable, so a file that cannot be shown leaves standard output empty.
  if (!ReadRecords(path, Size, records)) return 2;
  tools::TableWriter table{&std::cout, format, std::move(columns), 0};
  tools::BeginTable(table);
  for (std::size_t n = 0; n < records.size(); ++n) {
    Record record;
    // The span has a fixed length and does not check it; ReadRecords guarantees it by making each
    // record exactly Size bytes.
    decode(std::span<const uint8_t, Size>(records[n].data(), Size), record);
    tools::WriteTableRow(table, cells(n, record));
  }
  tools::EndTable(table);
  return 0;
}

// The node number is the record's index, from 0. The mark appears twice, as the stored day and
// seconds and as a readable date and time.
std::vector<std::string> NodeCells(std::size_t n, const frame::NodeInfoRecord& node) {
  return {Number(static_cast<int64_t>(n)), RecordText(node.callerName), Number(node.nodeRate),
          Number(node.markDay), Number(node.markSeconds), DateText(node.markDay),
          TimeText(node.markSeconds)};
}

// Returns the host path even when nothing exists there, so a wrong mapping can be seen in the
// table. An empty path, one with a zero byte or one that does not resolve gives an empty text. A
// plain file at that place leaves exists false.
std::string HostPathOf(const std::string& dosPath, bool& exists) {
  std::string host;
  exists = false;
  if (dosPath.empty() || dosPath.find('\0') != std::string::npos ||
      !platform::ResolvePath(dosPath, host)) {
    return {};
  }
  platform::DirectoryEntry entry;
  exists = platform::FindDirectoryEntry(host, entry) == platform::kDosOk && entry.directory;
  return host;
}

std::vector<std::string> AreaCells(std::size_t n, const frame::FileAreaRecord& area) {
  bool exists = false;
  // This call sets exists, which a cell below reads, so it has to come first.
  std::string host = HostPathOf(area.areaPath, exists);
  // Areas are numbered from 1, so record 0 is shown as area 1.
  return {Number(static_cast<int64_t>(n) + 1), RecordText(area.areaName),
          RecordText(area.areaPath), RecordText(host), exists ? "yes" : "no",
          RecordText(area.extraPath1), RecordText(area.extraPath2), RecordText(area.extraPath3)};
}

std::vector<std::string> LevelCells(std::size_t n, const frame::SecLevelRecord& level) {
  return {Number(static_cast<int64_t>(n)), RecordText(level.levelName),
          AreaList(level.accessAreas), AreaList(level.uploadAreas)};
}

// The index is unused because MAKEWILD.DAT shows one record. Three paths come first, then six
// numbers; MakewildView relies on that split.
std::vector<std::string> MakewildCells(std::size_t, const frame::MakewildRecord& m) {
  return {RecordText(m.fileDbPath), RecordText(m.userDbPath), RecordText(m.nodeInfoPath),
          Number(m.networkType), Number(m.openMode), Number(m.defaultNode), Number(m.areaCount),
          Number(m.userTailCount), Number(m.defaultComPort)};
}

}  // namespace

std::string AreaList(std::span<const uint8_t> set) {
  std::string list;
  // The last byte of the set is left out of the range: a set of 3 bytes covers areas 0 to 15. An
  // empty set or one of a single byte gives -1, so the loop does not run and the list is empty.
  const int last = static_cast<int>(set.size() > 0 ? (set.size() - 1) * 8 - 1 : -1);
  for (int area = 0; area <= last; ++area) {
    if (!frame::AreaInSet(set, static_cast<uint16_t>(area))) continue;
    // Stretches end to the last area of an unbroken run. For areas 1, 2, 3 and 7, area 1 reaches
    // end 3 and gives "1-3"; the next round that finds a member gives " 7", a run of one without a
    // dash.
    int end = area;
    while (end + 1 <= last && frame::AreaInSet(set, static_cast<uint16_t>(end + 1))) ++end;
    if (!list.empty()) list += ' ';
    list += std::to_string(area);
    if (end > area) {
      list += '-';
      list += std::to_string(end);
    }
    // Skips the run just written; the loop's own step then moves past it. Without this, "1-3"
    // would be followed by "2-3" and "3".
    area = end;
  }
  return list;
}

int NodeInfoView(std::string_view path, tools::OutputFormat format) {
  // The size and record type are named explicitly. In the column list, true marks the columns that
  // hold numbers.
  return ShowRecords<frame::kNodeInfoRecordSize, frame::NodeInfoRecord>(
      path, format,
      {{"node", 5, true}, {"caller", 25, false}, {"rate", 10, true}, {"mark_day", 5, true},
       {"mark_seconds", 12, true}, {"mark_date", 10, false}, {"mark_time", 0, false}},
      frame::DecodeNodeInfo, NodeCells);
}

int FileAreaView(std::string_view path, tools::OutputFormat format) {
  return ShowRecords<frame::kFileAreaRecordSize, frame::FileAreaRecord>(
      path, format,
      {{"area", 5, true}, {"name", 20, false}, {"path", 20, false}, {"host_path", 30, false},
       {"exists", 6, false}, {"extra_path_1", 0, false}, {"extra_path_2", 0, false},
       {"extra_path_3", 0, false}},
      frame::DecodeFileArea, AreaCells);
}

int SecLevelView(std::string_view path, tools::OutputFormat format) {
  return ShowRecords<frame::kSecLevelRecordSize, frame::SecLevelRecord>(
      path, format,
      {{"record", 6, true}, {"level", 20, false}, {"access_areas", 20, false},
       {"upload_areas", 0, false}},
      frame::DecodeSecLevel, LevelCells);
}

int MakewildView(std::string_view path, tools::OutputFormat format) {
  std::vector<Bytes> records;
  if (!ReadRecords(path, frame::kMakewildRecordSize, records)) return 2;
  frame::MakewildRecord record;
  // The file may hold more records, but only the first is decoded; ReadRecords has made sure that
  // it exists.
  frame::DecodeMakewild(
      std::span<const uint8_t, frame::kMakewildRecordSize>(records[0].data(),
                                                           frame::kMakewildRecordSize),
      record);
  const std::vector<std::string> names = {"file_db_path",  "user_db_path", "node_info_path",
                                          "network_type",  "open_mode",    "default_node",
                                          "area_count",    "user_tail_count",
                                          "default_com_port"};
  const std::vector<std::string> cells = MakewildCells(0, record);
  // Nine fields would make a very wide row, so this format prints one field per line; the others
  // get a table of one row.
  if (format == tools::OutputFormat::Columns) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string label = names[i];
      // Pads the label to 18 characters. The longest name, default_com_port, has 16, so two spaces
      // remain; a name over 18 would be cut.
      label.resize(18, ' ');
      std::cout << label << cells[i] << "\n";
    }
    return 0;
  }
  std::vector<TableColumn> columns;
  // Indexes 0 to 2 are the paths and the rest are numbers, so the 3 must move if a text field is
  // added.
  for (std::size_t i = 0; i < names.size(); ++i) columns.push_back({names[i], 0, i >= 3});
  tools::TableWriter table{&std::cout, format, columns, 0};
  tools::BeginTable(table);
  tools::WriteTableRow(table, cells);
  tools::EndTable(table);
  return 0;
}

}  // namespace tx::txdb
