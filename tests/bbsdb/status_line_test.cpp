#include <gtest/gtest.h>

#include "bbsdb/status_log.h"

namespace tx::bbsdb {
namespace {

// A status-log line with `direction` in column 1, `rate` from column 20 and `path` (with what
// follows it) from column 51.
std::string Line(std::string_view direction, std::string_view rate, std::string_view path) {
  std::string line(50, ' ');
  line.replace(0, direction.size(), direction);
  line.replace(19, rate.size(), rate);
  return line + std::string(path);
}

TEST(StatusLogLine, ParsingRules) {
  struct Case {
    std::string line;
    StatusNameForm form;
    std::string direction, cpsText, filePath, fileName;
  };
  const Case cases[] = {
      {Line("H", "1650", "C:\\BIXFER\\DL\\myfile.zip 1234 more"), StatusNameForm::Whole, "H",
       "1650", "C:\\BIXFER\\DL\\myfile.zip", "MYFILE.ZIP"},
      {Line("h", "  96", "D:NAME.TXT "), StatusNameForm::Whole, "h", "96", "D:NAME.TXT",
       "NAME.TXT"},
      {Line("h", "96\t ", "name.txt "), StatusNameForm::Whole, "h", "96", "name.txt", "NAME.TXT"},
      {Line(" ", "", "x.zip "), StatusNameForm::Whole, "", "", "x.zip", "X.ZIP"},
      {Line("Z", "", "x.zip "), StatusNameForm::Whole, "Z", "", "x.zip", "X.ZIP"},
      // Upload keeps 12 characters of a longer name, download the whole name.
      {Line("H", "", "C:\\UP\\longfilename.zip "), StatusNameForm::CutTo12, "H", "",
       "C:\\UP\\longfilename.zip", "LONGFILENAME"},
      {Line("h", "", "C:\\UP\\longfilename.zip "), StatusNameForm::Whole, "h", "",
       "C:\\UP\\longfilename.zip", "LONGFILENAME.ZIP"},
      // Code page 437: e acute becomes E acute, a circumflex a plain A.
      {Line("H", "", "caf\x82\x83.txt "), StatusNameForm::Whole, "H", "", "caf\x82\x83.txt",
       "CAF\x90" "A.TXT"},
      // A host separator ends a directory too.
      {Line("H", "", "/srv/up/a.zip "), StatusNameForm::Whole, "H", "", "/srv/up/a.zip",
       "A.ZIP"},
      // "." and ".." never name a file.
      {Line("H", "", "C:\\UP\\.. "), StatusNameForm::Whole, "H", "", "C:\\UP\\..", ""},
      {Line("H", "", "C:\\UP\\ "), StatusNameForm::Whole, "H", "", "C:\\UP\\", ""},
      // No blank after the path: the path runs to the end of the line.
      {Line("H", "", "C:\\UP\\last.zip"), StatusNameForm::Whole, "H", "", "C:\\UP\\last.zip",
       "LAST.ZIP"},
      // A line that ends before column 51 (or is empty) has no path at all.
      {"H     ", StatusNameForm::Whole, "H", "", "", ""},
      {"", StatusNameForm::Whole, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const StatusLogEntry entry = ParseStatusLine(c.line, c.form);
    EXPECT_EQ(entry.direction, c.direction) << c.line;
    EXPECT_EQ(entry.cpsText, c.cpsText) << c.line;
    EXPECT_EQ(entry.filePath, c.filePath) << c.line;
    EXPECT_EQ(entry.fileName, c.fileName) << c.line;
  }
}

TEST(StatusLogLine, PathFieldEndsAtColumn178) {
  const std::string path = "C:\\" + std::string(130, 'A');
  const StatusLogEntry entry = ParseStatusLine(Line("H", "", path), StatusNameForm::Whole);
  EXPECT_EQ(entry.filePath, path.substr(0, 128));
  // The component is at most 64 characters.
  EXPECT_EQ(entry.fileName, std::string(64, 'A'));
}

}  // namespace
}  // namespace tx::bbsdb
