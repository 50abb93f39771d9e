// The per-file loop hands each flow the lines of its own direction, in order.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen.h"
#include "post/status_log_loop.h"
#include "tests/support/temp_dir.h"

namespace tx::post {
namespace {

// Builds one line of a status log: the direction letter in the first of 50 columns, the path from
// offset 50, then a size-like " 0". The tests write such lines to a temporary log, and NamesFor
// runs the loop over it for one direction and collects the file names in the order they were
// handed over.
std::string LogLine(char direction, const std::string& path) {
  std::string line(50, ' ');
  line[0] = direction;
  return line + path + " 0";
}

std::vector<std::string> NamesFor(const std::string& log, std::string_view direction,
                                  bbsdb::StatusNameForm form) {
  std::vector<std::string> names;
  ForEachStatusEntry(log, direction, form, [&](const bbsdb::StatusLogEntry& entry) {
    names.push_back(entry.fileName);
  });
  // The same log is read twice in one test, and the second pass must find its first line again.
  bbsdb::CloseStatusLog();
  return names;
}

TEST(StatusLogLoopTest, EachFlowSeesOnlyItsOwnLines) {
  platform::StartScreen();
  testing::TempDir dir;
  const std::string log = dir / "STATUS.LOG";
  std::ofstream(log, std::ios::binary)
      << LogLine('H', "C:\\IN\\longer-name.zip") << "\r\n"
      << LogLine('h', "C:\\OUT\\one.zip") << "\r\n"
      << LogLine('Z', "C:\\OUT\\skip.zip") << "\r\n"
      << LogLine('h', "two.zip") << "\r\n"
      << LogLine(' ', "blank.zip") << "\r\n";
  using bbsdb::StatusNameForm;
  EXPECT_EQ(NamesFor(log, bbsdb::kDownloadDirection, StatusNameForm::Whole),
            (std::vector<std::string>{"ONE.ZIP", "TWO.ZIP"}));
  // The directory is dropped, the name put in capitals and cut to 12 characters, so
  // LONGER-NAME.ZIP ends after its dot. The letter's case tells the directions apart: 'H' is an
  // upload, 'h' a download.
  EXPECT_EQ(NamesFor(log, bbsdb::kUploadDirection, StatusNameForm::CutTo12),
            (std::vector<std::string>{"LONGER-NAME."}));
}

// The end test follows each read: an empty log still hands on one line, the empty one, and a
// log's last line end starts no further line. The blank direction is the empty line's own, so
// only it reaches a step for "".
TEST(StatusLogLoopTest, AnEmptyLogIsOneEmptyLineThatNoFlowTakes) {
  platform::StartScreen();
  testing::TempDir dir;
  const std::string log = dir / "STATUS.LOG";
  struct Case {
    std::string text;
    size_t emptyLines;
  } cases[] = {
      {"", 1},
      {LogLine('h', "one.zip") + "\r\n", 0},
      {LogLine('h', "one.zip") + "\r\n\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    std::ofstream(log, std::ios::binary | std::ios::trunc) << c.text;
    std::vector<bbsdb::StatusLogEntry> empty;
    ForEachStatusEntry(log, "", bbsdb::StatusNameForm::Whole,
                       [&](const bbsdb::StatusLogEntry& entry) { empty.push_back(entry); });
    bbsdb::CloseStatusLog();
    ASSERT_EQ(empty.size(), c.emptyLines);
    for (const auto& entry : empty) {
      EXPECT_EQ(entry.filePath, "");
      EXPECT_EQ(entry.fileName, "");
      EXPECT_EQ(entry.cpsText, "");
    }
  }
  std::ofstream(log, std::ios::binary | std::ios::trunc) << "";
  EXPECT_TRUE(NamesFor(log, bbsdb::kDownloadDirection, bbsdb::StatusNameForm::Whole).empty());
  EXPECT_TRUE(NamesFor(log, bbsdb::kUploadDirection, bbsdb::StatusNameForm::CutTo12).empty());
}

}  // namespace
}  // namespace tx::post
