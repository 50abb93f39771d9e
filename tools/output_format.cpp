/*
 * Writes tables as aligned columns, CSV, TSV or JSON, and JSON documents piece by piece. A table
 * is driven by BeginTable, then WriteTableRow for each row, then EndTable, with the row count kept
 * in the TableWriter deciding the JSON separators. The JSON writer keeps a stack with one flag per
 * open level, and BeforeValue uses it to place commas, so values and keys must go through it
 * before they are written. Text is expected in UTF-8; RecordText turns code page 437 bytes into
 * that.
 */
#include "tools/output_format.h"

#include <cstdio>

#include "platform/cp437.h"

namespace tx::tools {

namespace {

// Bytes from 0x80 up are not controls here, because in code page 437 they are printable
// characters.
bool IsControl(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

std::string HexEscape(uint8_t byte, std::string_view prefix) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%02x", byte);
  return std::string(prefix) + digits;
}

// A value right after its key takes no comma, since JsonKey has already handled the separator.
// Otherwise the first item of a level clears the flag and later ones get a comma; outside any
// level nothing is written.
void BeforeValue(JsonWriter& json) {
  if (json.afterKey) {
    json.afterKey = false;
    return;
  }
  if (json.firstInLevel.empty()) return;
  if (!json.firstInLevel.back()) *json.out << ",";
  json.firstInLevel.back() = false;
}

void Open(JsonWriter& json, char bracket) {
  BeforeValue(json);
  *json.out << bracket;
  json.firstInLevel.push_back(true);
}

void Close(JsonWriter& json, char bracket) {
  json.firstInLevel.pop_back();
  *json.out << bracket;
  // Closing the outermost level ends the document with a newline; inner levels add none.
  if (json.firstInLevel.empty()) *json.out << "\n";
}

// Columns are measured in characters, not bytes, so UTF-8 text keeps them straight.
std::size_t Characters(std::string_view utf8) {
  std::size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so the two bytes C3 A9 count
  // as one character.
  for (char c : utf8) count += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
  return count;
}

void WriteColumns(TableWriter& table, std::span<const std::string> cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const TableColumn& column = table.columns[i];
    const std::size_t length = Characters(cells[i]);
    // The test keeps the unsigned subtraction from wrapping: a cell wider than its column gets no
    // padding and pushes the rest of the line to the right.
    std::string pad(length < static_cast<std::size_t>(column.width) ? column.width - length : 0,
                    ' ');
    if (i > 0) line += "  ";
    // Numbers are padded on the left and text on the right, except text in the last column, which
    // would only leave trailing spaces.
    line += column.number ? pad + cells[i] : cells[i] + (i + 1 < cells.size() ? pad : "");
  }
  *table.out << line << "\n";
}

void WriteSeparated(TableWriter& table, std::span<const std::string> cells) {
  const bool csv = table.format == OutputFormat::Csv;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) *table.out << (csv ? ',' : '\t');
    *table.out << (csv ? CsvField(cells[i]) : TsvField(cells[i]));
  }
  *table.out << (csv ? "\r\n" : "\n");
}

// One object per row, each on a line of its own inside the array.
void WriteJsonRow(TableWriter& table, std::span<const std::string> cells) {
  *table.out << (table.rows > 0 ? ",\n" : "\n");
  // The writer starts with one level already open, standing for the table's array. Without it,
  // closing the row's object would empty the stack and add a newline before the next comma.
  JsonWriter json{table.out, {true}, false};  // inside the table's array, which is written here
  JsonBeginObject(json);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    JsonKey(json, table.columns[i].name);
    if (!table.columns[i].number) {
      JsonText(json, cells[i]);
    } else if (cells[i].empty()) {
      JsonNull(json);
    } else {
      // A number cell is written as it stands, without quotes, so its text must already be a valid
      // JSON number.
      BeforeValue(json);
      *table.out << cells[i];
    }
  }
  JsonEndObject(json);
}

}  // namespace

// An unknown name returns false and leaves format unchanged.
bool ParseOutputFormat(std::string_view name, OutputFormat& format) {
  if (name == "columns") format = OutputFormat::Columns;
  else if (name == "csv") format = OutputFormat::Csv;
  else if (name == "tsv") format = OutputFormat::Tsv;
  else if (name == "json") format = OutputFormat::Json;
  else return false;
  return true;
}

std::string RecordText(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (IsControl(byte)) {
      out += HexEscape(byte, "\\x");
    } else {
      platform::AppendUtf8(platform::UnicodeOfCp437(byte), out);
    }
  }
  return out;
}

std::string CsvField(std::string_view text) {
  // Quotes are added only when the text holds a comma, a quote or a line break; a"b becomes
  // "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string TsvField(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      // The backslash is doubled so that a literal \t in the text can be told from an escaped tab.
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += HexEscape(byte, "\\u00");
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void JsonBeginObject(JsonWriter& json) { Open(json, '{'); }
void JsonEndObject(JsonWriter& json) { Close(json, '}'); }
void JsonBeginArray(JsonWriter& json) { Open(json, '['); }
void JsonEndArray(JsonWriter& json) { Close(json, ']'); }

void JsonKey(JsonWriter& json, std::string_view name) {
  BeforeValue(json);
  *json.out << JsonString(name) << ":";
  // Tells BeforeValue that the next value belongs to this key and needs no comma.
  json.afterKey = true;
}

void JsonText(JsonWriter& json, std::string_view utf8) {
  BeforeValue(json);
  *json.out << JsonString(utf8);
}

void JsonNumber(JsonWriter& json, int64_t value) {
  BeforeValue(json);
  *json.out << value;
}

void JsonBool(JsonWriter& json, bool value) {
  BeforeValue(json);
  *json.out << (value ? "true" : "false");
}

void JsonNull(JsonWriter& json) {
  BeforeValue(json);
  *json.out << "null";
}

void BeginTable(TableWriter& table) {
  table.rows = 0;
  std::vector<std::string> names;
  for (const TableColumn& column : table.columns) names.push_back(column.name);
  switch (table.format) {
    case OutputFormat::Columns: WriteColumns(table, names); break;
    case OutputFormat::Csv:
    case OutputFormat::Tsv: WriteSeparated(table, names); break;
    case OutputFormat::Json: *table.out << "["; break;
  }
}

void WriteTableRow(TableWriter& table, std::span<const std::string> cells) {
  switch (table.format) {
    case OutputFormat::Columns: WriteColumns(table, cells); break;
    case OutputFormat::Csv:
    case OutputFormat::Tsv: WriteSeparated(table, cells); break;
    case OutputFormat::Json: WriteJsonRow(table, cells); break;
  }
  // Counted after the row is written, because WriteJsonRow takes a count of 0 to mean that no
  // comma is due.
  ++table.rows;
}

void EndTable(TableWriter& table) {
  // With no rows the closing bracket follows the opening one directly, giving [] on a single line.
  if (table.format == OutputFormat::Json) *table.out << (table.rows > 0 ? "\n]\n" : "]\n");
}

}  // namespace tx::tools
