// TXPOSTDL on hostile input: status logs of any content, and whatever stands where STATUS.LOG is
// erased. Every run ends normally, counts what a line names in its area and nothing else.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/post/download_board.h"
#include "tests/support/binary_file.h"

namespace tx::post {
namespace {

namespace fs = std::filesystem;

// The line the program is expected to append to the activity log. The rate is the text from the
// log line, not a number, so it may be empty: "(CPS = )".
std::string Downloaded(const std::string& name, int area, const std::string& rate) {
  return "      * File [" + name + "] downloaded from (Area " + std::to_string(area) +
         ") via BiXfer (CPS = " + rate + ")\r\n";
}

// The seed is fixed and the generator starts anew in each call, so a failure can be repeated and
// both Garbage(300) blocks of a case are the same bytes. The expected activity holds for these
// bytes; another seed is another input.
std::string Garbage(std::size_t size) {
  std::mt19937 random(20261222);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

using BadInputTest = DownloadBoard;

TEST_F(BadInputTest, EveryLineIsCountedInItsAreaOrSkipped) {
  struct Case {
    const char* what;
    std::string log;
    std::string activity;  // the lines appended
  };
  const std::string readme = LogLine('h', "1", "README.TXT") + "\r\n";
  // The path ends at the first blank, so the 100000 characters after LogLine's tail do not touch
  // LIST.COM. The line with RULES.TXT has 50 characters before the name and neither a blank nor a
  // line end after it. "REA\x01" is split from "DME.TXT" because D is a hexadecimal digit, and the
  // name with a NUL needs its length, 11, to keep what follows the NUL.
  const Case cases[] = {
      {"binary garbage", Garbage(8192), ""},
      {"garbage around a good line", Garbage(300) + "\n" + readme + Garbage(300),
       Downloaded("README.TXT", 1, "1")},
      {"a line of 100000 characters, then a line",
       LogLine('h', "2", "LIST.COM") + std::string(100000, 'x') + "\r\n" + readme,
       Downloaded("LIST.COM", 2, "2") + Downloaded("README.TXT", 1, "1")},
      {"lines without a blank after the path or shorter than column 51",
       "h\r\nh                  5\r\n" + std::string(50, ' ').replace(0, 1, "h") + "RULES.TXT",
       Downloaded("RULES.TXT", 1, "")},
      {"forward slashes end directories", LogLine('h', "3", "C:/FILES/UTILS/LIST.COM") + "\n",
       Downloaded("LIST.COM", 2, "3")},
      // SECRET.TXT lies in the board's root, outside every area: no line reaches it.
      {"names that climb or name other places",
       LogLine('h', "4", "..\\..\\SECRET.TXT") + "\n" + LogLine('h', "4", "C:\\SECRET.TXT") +
           "\n" + LogLine('h', "4", "D:SECRET.TXT") + "\n" + LogLine('h', "4", "/SECRET.TXT") +
           "\n" + LogLine('h', "4", "..") + "\n" + LogLine('h', "4", ".") + "\n" +
           LogLine('h', "4", "FILES\\..") + "\n",
       ""},
      {"control characters and a NUL in names",
       LogLine('h', "5", std::string("REA\x01" "DME.TXT")) + "\n" +
           LogLine('h', "5", std::string("x\0RULES.TXT", 11)) + "\n" +
           LogLine('h', "5", "\x1b[2J\x07") + "\n",
       Downloaded("RULES.TXT", 1, "5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A run changes the records and the activity log, so each case starts from a board of its own.
    NewBoard();
    WriteFile("SECRET.TXT", "the sysop's own");
    WriteFile("BIXFER/STATUS.LOG", c.log);
    // The new board's activity log already holds text; the run must leave that in place and append
    // only the lines of the case.
    const std::string activityBefore = ReadFile("ACTIVITY.001");
    const testing::ProgramResult result = Run();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(ReadFile("ACTIVITY.001"), activityBefore + c.activity);
    // Row 20 is where the fatal error line appears, so blanks there show that the log was
    // accepted.
    EXPECT_EQ(Screen().TextAt(20, 1, 10), std::string(10, ' '));
    EXPECT_EQ(Check("ALLFILES"), 0);
    EXPECT_EQ(Check("ALLUSERS"), 0);
  }
}

TEST_F(BadInputTest, ALogThatIsNoPlainFileIsNotFound) {
  fs::create_directory(Path("BIXFER/DIR.LOG"));
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A program
  // that simply opened it would hang until the time limit, which the timedOut check below would
  // show.
  ASSERT_EQ(mkfifo(Path("BIXFER/FIFO.LOG").c_str(), 0600), 0);
  for (const char* argument : {"C:\\BIXFER\\DIR.LOG", "C:\\BIXFER\\FIFO.LOG"}) {
    SCOPED_TRACE(argument);
    const Records files = RecordsOf("ALLFILES");
    const testing::ProgramResult result = Run(argument);
    EXPECT_FALSE(result.timedOut);
    // A fatal stop also exits with 0, so only the text in row 20 tells it from a normal run.
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(Screen().TextAt(20, 1, 45), "* ERROR * Can't find STATUS.LOG - aborting. 0");
    EXPECT_EQ(RecordsOf("ALLFILES"), files);
  }
}

// What stands as STATUS.LOG in the working directory, and whether the end erases it. The log
// given on the command line, elsewhere, always stays.
TEST_F(BadInputTest, OnlyAPlainFileOrALinkIsErased) {
  struct Case {
    const char* what;
    const char* name;
    // A plain function pointer, which the lambdas convert to only as long as they capture nothing;
    // that is why the board's path comes in as an argument.
    void (*make)(const std::string& path, const std::string& board);
    bool erased;
  };
  const Case cases[] = {
      {"a plain file", "STATUS.LOG",
       [](const std::string& path, const std::string&) { testing::WriteBinaryFile(path, "x"); },
       true},
      {"a plain file in lower case", "status.log",
       [](const std::string& path, const std::string&) { testing::WriteBinaryFile(path, "x"); },
       true},
      {"a directory", "STATUS.LOG",
       [](const std::string& path, const std::string&) { fs::create_directory(path); }, false},
      {"a FIFO", "STATUS.LOG",
       [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0600); }, false},
      {"a link to a file", "STATUS.LOG",
       [](const std::string& path, const std::string& board) {
         fs::create_symlink(board + "/SECRET.TXT", path);
       },
       true},
      {"a link to a directory", "STATUS.LOG",
       [](const std::string& path, const std::string& board) {
         fs::create_symlink(board + "/FILES", path);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewBoard();
    WriteFile("SECRET.TXT", "the sysop's own");
    // A capital H marks an upload, which counts nothing: the run reaches its end, where the
    // erasing happens, without touching the records.
    WriteLog({LogLine('H', "1", "README.TXT")});
    c.make(Path(c.name), board_);
    const testing::ProgramResult result = Run();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    // symlink_status looks at the link itself. Plain fs::exists follows it and would answer for
    // the target, which stays in both link cases.
    EXPECT_EQ(!fs::exists(fs::symlink_status(Path(c.name))), c.erased);
    // Here and in the next line the targets of the two links are checked: erasing must remove the
    // link and not reach through it.
    EXPECT_EQ(ReadFile("SECRET.TXT"), "the sysop's own");
    EXPECT_TRUE(fs::is_directory(Path("FILES/GENERAL")));
    EXPECT_TRUE(fs::exists(Path("BIXFER/STATUS.LOG")));
    EXPECT_EQ(Screen().TextAt(20, 1, 10), std::string(10, ' '));
  }
}

// Every file of a directory with its size and a hash of its bytes.
std::map<std::string, std::pair<size_t, size_t>> Contents(const std::string& directory) {
  std::map<std::string, std::pair<size_t, size_t>> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string bytes = testing::ReadBinaryFile(entry.path());
    files[entry.path().filename()] = {bytes.size(), std::hash<std::string>{}(bytes)};
  }
  return files;
}

// A path in a board record whose text the host would end early: a 0 counted in its length, or
// a length byte reaching past the text into the field's zeros. Either way the path is not found;
// before, the text up to the 0 was opened, another file than the one the record names.
TEST_F(BadInputTest, ABoardRecordsPathHoldingAZeroIsNeverFound) {
  struct Case {
    const char* what;
    const char* file;    // the board file holding the record
    size_t field;        // the text field's offset in the file
    size_t room;         // its characters
    std::string text;    // its characters, the length byte counting all of them
    bool pastText;       // the length byte is the whole room, zeros after `text`
    const char* stop;    // row 20 when the run stops; nullptr: the run goes on
  };
  const char* kFileDbStop = "* ERROR * Unable to open file database9900";
  const char* kUserDbStop = "* ERROR * Unable to open user database9900";
  const Case cases[] = {
      {"fileDbPath, the user database's data file before a 0", "MAKEWILD.DAT", 95, 67,
       std::string("C:\\DB\\ALLUSERS.DAT\0", 19), false, kFileDbStop},
      {"fileDbPath, a length past the text", "MAKEWILD.DAT", 95, 67, "C:\\DB\\AAAA", true,
       kFileDbStop},
      {"userDbPath, the file database's data file before a 0", "MAKEWILD.DAT", 163, 67,
       std::string("C:\\DB\\ALLFILES.DAT\0", 19), false, kUserDbStop},
      {"userDbPath, a length past the text", "MAKEWILD.DAT", 163, 67, "C:\\DB\\AAAA", true,
       kUserDbStop},
      {"nodeInfoPath, the node file itself before a 0", "MAKEWILD.DAT", 231, 148,
       std::string("C:\\NODEINFO.DAT\0X", 17), false,
       "* ERROR * Can't find NODEINFO.DAT - aborting. 0"},
      {"nodeInfoPath, a length past the text", "MAKEWILD.DAT", 231, 148, "C:\\NODEINFO.DAT", true,
       "* ERROR * Can't find NODEINFO.DAT - aborting. 0"},
      // Area 1's README.TXT is downloaded: the area's path would name RULES.TXT in its stead.
      {"areaPath, another file before a 0", "FILEAREA.DAT", 31, 67,
       std::string("C:\\FILES\\GENERAL\\RULES.TXT\0", 27), false, nullptr},
      {"areaPath, a length past the text", "FILEAREA.DAT", 31, 67, "C:\\FILES\\GENERAL\\RULES.TXT",
       true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewBoard();
    std::string bytes = ReadFile(c.file);
    bytes.replace(c.field, c.room + 1, std::string(c.room + 1, '\0'));
    bytes[c.field] = static_cast<char>(c.pastText ? c.room : c.text.size());
    bytes.replace(c.field + 1, c.text.size(), c.text);
    WriteFile(c.file, bytes);
    WriteLog({LogLine('h', "1", "README.TXT")});
    const auto databases = Contents(Path("DB"));
    const std::string activity = ReadFile("ACTIVITY.001");

    const testing::ProgramResult result = Run();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // Nothing was counted, and no database file was made or changed by a stop.
    EXPECT_EQ(ReadFile("ACTIVITY.001"), activity);
    if (c.stop) {
      EXPECT_EQ(Screen().TextAt(20, 1, std::string(c.stop).size()), c.stop);
      EXPECT_EQ(Contents(Path("DB")), databases);
      EXPECT_NE(result.standardError.find("\\0...: path not found: it holds a byte 0"),
                std::string::npos)
          << result.standardError;
    } else {
      EXPECT_EQ(Screen().TextAt(20, 1, 10), std::string(10, ' '));
      EXPECT_EQ(Check("ALLFILES"), 0);
    }
  }
}

}  // namespace
}  // namespace tx::post
