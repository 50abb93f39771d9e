// How the sysop's tools write what they show: columns for a person at a terminal, and CSV, TSV
// and JSON for scripts. Shared by txdb and txboard.
//
// Text from the board's records is CP437 and may hold any byte. Every format shows it through
// RecordText, so a name reads the same in each and no stored byte ever reaches a terminal as a
// control code:
//   1. bytes 32..126 and 128..255 become the UTF-8 of their CP437 glyph (82h is "é");
//   2. bytes 0..31 and 127 become the four characters \xHH (ESC is \x1b); nothing else is escaped.
// The machine formats then quote what they must:
//   CSV   RFC 4180: a field holding a comma, a double quote, CR or LF is put in double quotes,
//         its double quotes doubled; rows end in CRLF; the first row names the columns.
//   TSV   fields separated by one tab, rows by LF; a tab, LF, CR or backslash in a field is
//         written \t, \n, \r, \\ (the convention of the SQL dumps); the first row names them.
//   JSON  one document (RFC 8259): strings with ", \ and every character below 20h escaped,
//         numbers as numbers.
// Never touches the board's files: it only formats.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tx::tools {

enum class OutputFormat : uint8_t { Columns, Csv, Tsv, Json };

// "columns", "csv", "tsv", "json"; false for anything else.
bool ParseOutputFormat(std::string_view name, OutputFormat& format);

// A record's CP437 text as every format shows it (steps 1 and 2 above).
std::string RecordText(std::string_view cp437);

std::string CsvField(std::string_view text);
std::string TsvField(std::string_view text);
// `text` (UTF-8) as a JSON string, quotes included.
std::string JsonString(std::string_view text);

// One JSON document written as it is built. Commas and nesting are kept by the writer; the
// caller names each member with Key before its value inside an object.
// REQUIRES: every Begin has its End before the writer goes away; Key only inside an object.
struct JsonWriter {
  std::ostream* out = nullptr;
  std::vector<bool> firstInLevel;  // per open object or array: no member written yet
  bool afterKey = false;
};
void JsonBeginObject(JsonWriter& json);
void JsonEndObject(JsonWriter& json);
void JsonBeginArray(JsonWriter& json);
void JsonEndArray(JsonWriter& json);
void JsonKey(JsonWriter& json, std::string_view name);
void JsonText(JsonWriter& json, std::string_view utf8);
void JsonNumber(JsonWriter& json, int64_t value);
void JsonBool(JsonWriter& json, bool value);
void JsonNull(JsonWriter& json);

// A table written a row at a time in any format, so a view of a million records needs no more
// memory than one row. Columns: a header line and each cell padded to its column's width
// (numbers right-aligned); a cell longer than its width pushes only the cells after it, so a
// width that fits the type's largest value keeps the columns still. JSON: an array of objects,
// one per row, named by the columns. A column whose `number` is set holds decimal integers
// (JSON numbers); an empty cell of it is JSON null.
struct TableColumn {
  std::string name;
  int width = 0;  // columns format only; 0: no padding (the last column)
  bool number = false;
};
struct TableWriter {
  std::ostream* out = nullptr;
  OutputFormat format = OutputFormat::Columns;
  std::vector<TableColumn> columns;
  int64_t rows = 0;  // written so far
};
void BeginTable(TableWriter& table);
// REQUIRES: one cell per column, text cells already passed through RecordText where they come
// from a record.
void WriteTableRow(TableWriter& table, std::span<const std::string> cells);
inline void WriteTableRow(TableWriter& table, std::initializer_list<std::string> cells) {
  WriteTableRow(table, std::span<const std::string>(cells.begin(), cells.size()));
}
void EndTable(TableWriter& table);

}  // namespace tx::tools
