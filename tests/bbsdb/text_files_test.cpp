// STATUS.LOG read from a real file, its erase, and appending to the activity log.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bbsdb/activity_log.h"
#include "bbsdb/status_log.h"
#include "frame/frame.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace tx::bbsdb {
namespace {

// Screen rows are padded with blanks; dropping them lets a test compare the text alone, and a
// blank row becomes "".
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A file that cannot be opened gives an empty string, so a missing dump or log shows up as a
// failed comparison.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the direction in column 1, the rate from column 20 and the path from column 51. The blank
// before "0 more" ends the path.
std::string LogLine(char direction, const std::string& rate, const std::string& path) {
  std::string line(50, ' ');
  line[0] = direction;
  line.replace(19, rate.size(), rate);
  return line + path + " 0 more";
}

// Reads the log as the post-processors do: the end test follows each read.
std::vector<StatusLogEntry> ReadAll(const std::string& path, StatusNameForm form) {
  // Because the end test comes after the read, the list has at least one entry, even for an empty
  // log.
  std::vector<StatusLogEntry> entries;
  OpenStatusLog(path, form);
  do {
    entries.push_back(ReadStatusEntry());
  } while (!StatusLogAtEnd());
  CloseStatusLog();
  return entries;
}

class TextFilesTest : public ::testing::Test {
 protected:
  // The screen belongs to the process, not to the fixture, so it is started anew before each test
  // that reads its rows.
  void SetUp() override { platform::StartScreen(); }
  testing::TempDir dir_;
};

TEST_F(TextFilesTest, StatusLogLinesInOrder) {
  const std::string path = dir_ / "STATUS.LOG";
  // Mixes the cases that could upset line splitting: CR LF ends, a line of 300 characters, and a
  // last line without an end. The count of 4 below shows that the rest of the long line is not
  // taken as a line of its own.
  std::ofstream(path, std::ios::binary)
      << LogLine('H', "1650", "C:\\IN\\one.zip") << "\r\n"
      << LogLine('h', "  96", "C:\\OUT\\two.zip") << "\r\n"
      << std::string(300, 'Z') << "\r\n"
      << LogLine('H', "", "three.zip");  // the last line has no line end
  const std::vector<StatusLogEntry> entries = ReadAll(path, StatusNameForm::Whole);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].direction, "H");
  EXPECT_EQ(entries[0].fileName, "ONE.ZIP");
  EXPECT_EQ(entries[1].cpsText, "96");
  EXPECT_EQ(entries[1].fileName, "TWO.ZIP");
  EXPECT_EQ(entries[2].direction, "Z");
  // The path field starts at column 51 and holds 128 characters, so it lies wholly within the 255
  // that are kept.
  EXPECT_EQ(entries[2].filePath, std::string(128, 'Z')) << "a long line is cut at 255";
  EXPECT_EQ(entries[3].fileName, "THREE.ZIP");
}

TEST_F(TextFilesTest, AnEmptyStatusLogYieldsOneEmptyLine) {
  const std::string path = dir_ / "STATUS.LOG";
  std::ofstream(path, std::ios::binary);
  const std::vector<StatusLogEntry> entries = ReadAll(path, StatusNameForm::CutTo12);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].direction, "");
  EXPECT_EQ(entries[0].fileName, "");
}

TEST_F(TextFilesTest, MissingStatusLogIsFatal) {
  const std::string dump = dir_ / "screen.txt";
  // The statement runs in a child process, because OpenStatusLog ends the program. The child's
  // screen is lost with it, so its contents come back through the dump file, and the variable set
  // there does not reach later tests.
  EXPECT_EXIT(
      {
        setenv("TX_SCREEN_DUMP", dump.c_str(), 1);
        OpenStatusLog(dir_ / "NOSUCH.LOG", StatusNameForm::Whole);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_NE(FileText(dump).find("* ERROR * Can't find STATUS.LOG - aborting. 0"),
            std::string::npos);
}

TEST_F(TextFilesTest, EraseUsesTheBareNameInTheCurrentDirectory) {
  // The current directory is shared by the whole process, so it is saved here and restored at the
  // end; later tests would otherwise start in a directory that is removed with dir_.
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::create_directory(dir_.path() / "BIXFER");
  std::filesystem::create_directory(dir_.path() / "BBS");
  const std::string given = (dir_.path() / "BIXFER" / "STATUS.LOG").string();
  const std::string bare = (dir_.path() / "BBS" / "STATUS.LOG").string();
  std::ofstream(given) << "x";
  std::ofstream(bare) << "x";
  std::filesystem::current_path(dir_.path() / "BBS");
  // Takes no path: the file it erases depends on the current directory alone, which is BBS here,
  // so the log in BIXFER is untouched.
  EraseStatusLog();
  EXPECT_TRUE(std::filesystem::exists(given));
  EXPECT_FALSE(std::filesystem::exists(bare));
  EXPECT_EQ(Trimmed(platform::RowText(20)), "");

  // A directory of that name is no status log: nothing is erased and nothing shown.
  std::filesystem::create_directory(dir_.path() / "BBS" / "STATUS.LOG");
  // The first call removed the file, which freed the name for the directory that this second call
  // meets.
  EraseStatusLog();
  EXPECT_TRUE(std::filesystem::is_directory(bare));
  EXPECT_EQ(Trimmed(platform::RowText(20)), "");
  std::filesystem::current_path(home);
}

// An erase the host refuses: the screen cleared, the note on row 20 in white, the log kept.
TEST_F(TextFilesTest, AFailedEraseClearsTheScreenAndSaysSo) {
  const std::filesystem::path home = std::filesystem::current_path();
  std::ofstream(dir_ / "STATUS.LOG") << "x";
  std::filesystem::current_path(dir_.path());
  // Puts text on row 10 so that the clearing of the screen can be seen afterwards.
  platform::WriteAt("Processing: ", 10, 1, frame::kYellow);
  // Makes the first erase fail with EACCES, whatever rights the user running the test has. The
  // fault is cleared right after the call so that it cannot reach other file work.
  platform::FailNthCall(platform::FileCall::Erase, 1, EACCES);
  EraseStatusLog();
  platform::ClearFaults();
  std::filesystem::current_path(home);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "STATUS.LOG"));
  EXPECT_EQ(Trimmed(platform::RowText(10)), "");
  EXPECT_EQ(Trimmed(platform::RowText(20)), "ERROR - Could not erase STATUS.LOG");
  EXPECT_EQ(platform::CellAt(20, 1).attribute, frame::kWhite);
  // The note is 34 characters long, so columns 1 and 34 are its first and last cells.
  EXPECT_EQ(platform::CellAt(20, 34).attribute, frame::kWhite);
}

TEST_F(TextFilesTest, ActivityEntriesAreAppendedInOrder) {
  // The log is found under HomePath by node number, written with three digits: node 7 gives
  // ACTIVITY.007.
  frame::HomePath = dir_.path().string() + "/";
  const std::string log = dir_ / "ACTIVITY.007";
  // The log must exist before the append, and its first line must still lead the file afterwards.
  std::ofstream(log, std::ios::binary) << "board line\r\n";
  const std::vector<std::string> first = UploadActivityLines("ONE.ZIP", "Games", "first");
  // An empty description is replaced by "Description Not Available" in the expected text.
  const std::vector<std::string> second = UploadActivityLines("TWO.ZIP", "Games", "");
  EXPECT_TRUE(AppendActivityLines(7, first));
  EXPECT_TRUE(AppendActivityLines(7, second));
  EXPECT_EQ(FileText(log),
            "board line\r\n"
            "      * File [ONE.ZIP] UPLOADED via BiXfer into Games\r\n"
            "      - Desc: first\r\n"
            "      * File [TWO.ZIP] UPLOADED via BiXfer into Games\r\n"
            "      - Desc: Description Not Available\r\n");
}

TEST_F(TextFilesTest, AMissingActivityLogIsNotCreatedAndTheLossIsNoted) {
  frame::HomePath = dir_.path().string() + "/";
  const std::vector<std::string> line = {DownloadActivityLine("A.ZIP", 7, "1650")};
  EXPECT_FALSE(AppendActivityLines(12, line));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ACTIVITY.012"));
  // Error 2 is ENOENT: the log is opened without being created, and the note names the file that
  // was not found.
  EXPECT_EQ(Trimmed(platform::RowText(21)), "Activity log ACTIVITY.012 not written (error 2)");
}

}  // namespace
}  // namespace tx::bbsdb
