// The tools' output formats: record text that no terminal takes for a control code, the quoting
// of CSV, TSV and JSON, and tables written in each format.
#include "tools/output_format.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tx::tools {
namespace {

// Each row chains two steps: input goes through RecordText, and the csv, tsv and json forms are
// made from that result, not from input. A backslash that RecordText writes is therefore escaped
// again by TSV and JSON: the ESC byte becomes \x1b, then \\x1b.
struct TextCase {
  std::string_view input;
  const char* record;  // RecordText
  const char* csv;     // CsvField of the record text
  const char* tsv;
  const char* json;
};

TEST(OutputFormatTest, RecordTextAndItsQuotingInEachFormat) {
  using namespace std::string_view_literals;
  // The row with a NUL needs the sv suffix: built from a plain literal, the string_view would end
  // before the \0 and the \x7f after it would go untested.
  const std::vector<TextCase> cases = {
      {"JOHN SMITH", "JOHN SMITH", "JOHN SMITH", "JOHN SMITH", "\"JOHN SMITH\""},
      {"\x1b[2J.LOG", "\\x1b[2J.LOG", "\\x1b[2J.LOG", "\\\\x1b[2J.LOG", "\"\\\\x1b[2J.LOG\""},
      {"caf\x82 \xdb", "café █", "café █", "café █", "\"café █\""},
      {"a,b", "a,b", "\"a,b\"", "a,b", "\"a,b\""},
      {"say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"tab\there\r\n", "tab\\x09here\\x0d\\x0a", "tab\\x09here\\x0d\\x0a",
       "tab\\\\x09here\\\\x0d\\\\x0a", "\"tab\\\\x09here\\\\x0d\\\\x0a\""},
      {"C:\\FILES\\", "C:\\FILES\\", "C:\\FILES\\", "C:\\\\FILES\\\\", "\"C:\\\\FILES\\\\\""},
      {"nul\0\x7f"sv, "nul\\x00\\x7f", "nul\\x00\\x7f", "nul\\\\x00\\\\x7f",
       "\"nul\\\\x00\\\\x7f\""},
  };
  for (const TextCase& c : cases) {
    const std::string text = RecordText(c.input);
    EXPECT_EQ(text, c.record) << c.record;
    for (char byte : text) {
      // The cast matters where char is signed: the UTF-8 bytes of é would be negative and count as
      // below 0x20.
      EXPECT_FALSE(static_cast<uint8_t>(byte) < 0x20 || byte == 0x7f) << c.record;
    }
    EXPECT_EQ(CsvField(text), c.csv) << c.record;
    EXPECT_EQ(TsvField(text), c.tsv) << c.record;
    EXPECT_EQ(JsonString(text), c.json) << c.record;
  }
  // The machine formats quote what reaches them some other way than from a record too.
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(TsvField("a\tb\nc"), "a\\tb\\nc");
  EXPECT_EQ(JsonString("\x01\n"), "\"\\u0001\\u000a\"");
}

TEST(OutputFormatTest, ParsesTheFormatNames) {
  // Each expected value differs from the one format holds before the call, Columns at the start
  // included, so a parse that returned true without storing anything would fail.
  OutputFormat format = OutputFormat::Columns;
  for (auto [name, expected] : std::vector<std::pair<const char*, OutputFormat>>{
           {"csv", OutputFormat::Csv}, {"tsv", OutputFormat::Tsv}, {"json", OutputFormat::Json},
           {"columns", OutputFormat::Columns}}) {
    EXPECT_TRUE(ParseOutputFormat(name, format)) << name;
    EXPECT_EQ(format, expected) << name;
  }
  for (const char* bad : {"", "CSV", "xml", "jsonl"}) {
    EXPECT_FALSE(ParseOutputFormat(bad, format)) << bad;
  }
}

std::string Table(OutputFormat format, const std::vector<std::vector<std::string>>& rows) {
  std::ostringstream out;
  // The true on N shows in two formats: columns align it right, and JSON writes it bare, or as
  // null when the cell is empty. An empty NOTE stays "" in JSON.
  TableWriter table{&out, format, {{"N", 10, true}, {"NAME", 6, false}, {"NOTE", 0, false}}, 0};
  BeginTable(table);
  for (const auto& row : rows) WriteTableRow(table, row);
  EndTable(table);
  return out.str();
}

TEST(OutputFormatTest, WritesATableInEachFormat) {
  const std::vector<std::vector<std::string>> rows = {
      {"7", "café", "a, \"b\""}, {"1000000", "LONGER NAME", ""}, {"", "x", "y"}};
  struct Case {
    OutputFormat format;
    const char* expected;
  };
  // Column widths count characters, not bytes: café is five bytes but gets two spaces to reach 6,
  // then the two-space gap. LONGER NAME overruns its width uncut and pushes the rest of its row
  // right.
  const std::vector<Case> cases = {
      {OutputFormat::Columns,
       "         N  NAME    NOTE\n"
       "         7  café    a, \"b\"\n"
       "   1000000  LONGER NAME  \n"
       "            x       y\n"},
      {OutputFormat::Csv,
       "N,NAME,NOTE\r\n7,café,\"a, \"\"b\"\"\"\r\n1000000,LONGER NAME,\r\n,x,y\r\n"},
      {OutputFormat::Tsv, "N\tNAME\tNOTE\n7\tcafé\ta, \"b\"\n1000000\tLONGER NAME\t\n\tx\ty\n"},
      {OutputFormat::Json,
       "[\n{\"N\":7,\"NAME\":\"café\",\"NOTE\":\"a, \\\"b\\\"\"},\n"
       "{\"N\":1000000,\"NAME\":\"LONGER NAME\",\"NOTE\":\"\"},\n"
       "{\"N\":null,\"NAME\":\"x\",\"NOTE\":\"y\"}\n]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Table(c.format, rows), c.expected) << static_cast<int>(c.format);
  }
  // Without rows JSON closes its array on the same line, while CSV still writes the header.
  EXPECT_EQ(Table(OutputFormat::Json, {}), "[]\n");
  EXPECT_EQ(Table(OutputFormat::Csv, {}), "N,NAME,NOTE\r\n");
}

// The calls never ask for a comma or the final newline: the writer places both itself, the newline
// after the outermost object closes.
TEST(OutputFormatTest, JsonWriterNestsObjectsAndArrays) {
  std::ostringstream out;
  JsonWriter json;
  json.out = &out;
  JsonBeginObject(json);
  JsonKey(json, "name");
  JsonText(json, "ALL\"FILES");
  JsonKey(json, "indexes");
  JsonBeginArray(json);
  for (int i = 1; i <= 2; ++i) {
    JsonBeginObject(json);
    JsonKey(json, "index");
    JsonNumber(json, i);
    JsonKey(json, "unique");
    JsonBool(json, i == 1);
    JsonEndObject(json);
  }
  JsonEndArray(json);
  // A key after a closed array checks that the comma state of the outer object survives the
  // nesting.
  JsonKey(json, "empty");
  JsonBeginArray(json);
  JsonEndArray(json);
  JsonKey(json, "none");
  JsonNull(json);
  JsonEndObject(json);
  EXPECT_EQ(out.str(),
            "{\"name\":\"ALL\\\"FILES\",\"indexes\":[{\"index\":1,\"unique\":true},"
            "{\"index\":2,\"unique\":false}],\"empty\":[],\"none\":null}\n");
}

}  // namespace
}  // namespace tx::tools
