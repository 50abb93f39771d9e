// txboard upload's command line, refusals, dry run and copies, and its faults through the
// platform seam.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "bbsdb/board_date.h"
#include "bbsdb/record_fields.h"
#include "fuzz/sample_archives.h"
#include "platform/files.h"
#include "tests/support/binary_file.h"
#include "tests/support/test_text.h"
#include "tests/txboard/upload_fixture.h"
#include "tools/txboard/mass_upload.h"

namespace tx::txboard {
namespace {

namespace fs = std::filesystem;
using bbsdb::GetText;
using bbsdb::GetU16;

// Data and index files are joined into one string, so a single comparison before and after a run
// shows whether either of them changed.
std::string DatabaseBytes(const std::string& board) {
  return testing::ReadBinaryFile(board + "/DB/ALLFILES.DAT") +
         testing::ReadBinaryFile(board + "/DB/ALLFILES.IX");
}

TEST_F(MassUploadTest, ABoardAreaOrDirectoryThatCannotBeUsedIsRefused) {
  // Only the directory on disk goes; the board still lists area 1, so the third case reaches the
  // directory check instead of the area range check.
  fs::remove_all(Path("FILES/GENERAL"));
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"upload", board_, "0"}, "txboard: area 0: the board has areas 1 to 3\n"},
      {{"upload", board_, "4"}, "txboard: area 4: the board has areas 1 to 3\n"},
      {{"upload", board_, "1"}, "txboard: area 1: its directory C:\\FILES\\GENERAL\\ is not found\n"},
      {{"upload", board_, "3", dir_ / "nowhere"}, "txboard: " + (dir_ / "nowhere") + ": no such directory\n"},
      {{"upload", dir_ / "nowhere", "3"},
       "txboard: * ERROR * ERROR - MAKEWILD.DAT does not exist in this directory!0\n"},
      {{"upload", board_, "three"}, "usage: txboard init DIR\n"},
      {{"upload", board_}, "usage: txboard init DIR\n"},
      {{"upload", board_, "3", "--frobnicate"}, "usage: txboard init DIR\n"},
      {{"upload", board_, "3", "--node", "256"}, "usage: txboard init DIR\n"},
  };
  // Taken once, after the setup and before the first case, so the comparison after the loop covers
  // the refused runs together.
  const std::string before = DatabaseBytes(board_);
  for (const auto& c : cases) {
    // UploadRun supplies the program, environment and working directory; its argument list is
    // replaced whole below, so the area 0 passed here has no effect on a case.
    testing::ProgramRun run = UploadRun(0, {});
    run.arguments = c.arguments;
    const testing::ProgramResult result = testing::RunProgram(run);
    EXPECT_EQ(result.exitStatus, kUploadRefused) << c.message;
    // The expected text may stand at either end of standard error: the usage cases give just the
    // opening line of the usage text, while a refusal may come after other output.
    EXPECT_TRUE(result.standardError.ends_with(c.message) ||
                result.standardError.starts_with(c.message))
        << result.standardError;
  }
  EXPECT_EQ(DatabaseBytes(board_), before);
  EXPECT_FALSE(fs::exists(work_ + "/TXUPLOAD.LOG"));
}

// From another directory: each file under the board's name, its time kept; a file of that name
// in the area's directory is taken when it holds the same bytes and passed over otherwise.
class CopiedUpload : public MassUploadTest {
 protected:
  void SetUp() override {
    // The base setup comes first because dir_ and the board that Path leads into are needed by the
    // lines that follow.
    MassUploadTest::SetUp();
    incoming_ = dir_ / "incoming";
    fs::create_directories(incoming_);
    // The lower case name makes the run form a board name of its own, GAME.ZIP, and the DIZ inside
    // gives this entry a description without --description.
    PutFile(incoming_ + "/game.zip", fuzz::ZipArchive({{"FILE_ID.DIZ", "Game from the DIZ"}}));
    // The old stamp differs from the day of the test, so a copy that took the current time instead
    // would be noticed.
    PutFile(incoming_ + "/OLD.TXT", "an old text", "1995-03-04 05:06:08");
    PutFile(incoming_ + "/SAME.TXT", "same bytes");
    // The area's copy differs from the incoming SAME.TXT in letter case alone, so the match has to
    // ignore case before it compares the bytes.
    PutFile(Path("FILES/UPLOADS/same.txt"), "same bytes");
    // Both versions of DIFF.TXT are 9 bytes long, so a comparison of sizes would wrongly take them
    // for the same file.
    PutFile(incoming_ + "/DIFF.TXT", "new bytes");
    PutFile(Path("FILES/UPLOADS/DIFF.TXT"), "old bytes");
  }
  std::string incoming_;
};

TEST_F(CopiedUpload, ADryRunSaysWhatARunWouldDoAndChangesNothing) {
  const std::string before = DatabaseBytes(board_);
  const testing::ProgramResult result = Upload(3, {incoming_, "--dry-run", "--scan"});
  // One skipped entry, DIFF.TXT, is enough for this status, even though the other three could be
  // added.
  EXPECT_EQ(result.exitStatus, kUploadPassedOver) << result.standardError;
  std::vector<std::string> lines = testing::LinesOf(result.standardOutput);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines[0].ends_with(", from " + incoming_ + ", dry run")) << lines[0];
  // The heading is checked by its ending alone and then dropped, so that the remaining lines can
  // be compared as a whole list.
  lines.erase(lines.begin());
  // Entries follow the byte order of their source names, which puts game.zip last: 'g' sorts after
  // the capitals. The counts agree with the lines: 3 to add and 1 skipped make 4 entries.
  const std::vector<std::string> expected = {
      "skipped DIFF.TXT: a different file of this name is in the area's directory",
      "would add OLD.TXT, 11 bytes",
      "would add SAME.TXT, 10 bytes",
      "would add GAME.ZIP (game.zip), " + std::to_string(fs::file_size(incoming_ + "/game.zip")) +
          " bytes: Game from the DIZ",
      "entries: 4",
      "would add: 3",
      "failed the scan: 0",
      "already there: 0",
      "skipped: 1",
      "skipped, a different file of this name is in the area's directory: 1",
  };
  EXPECT_EQ(lines, expected);

  // The byte 82 is e acute in code page 437; the JSON output must carry it as the UTF-8 bytes C3
  // A9, as the search below expects.
  const testing::ProgramResult json =
      Upload(3, {incoming_, "--dry-run", "--format", "json", "--description", "Caf\x82"});
  EXPECT_EQ(json.exitStatus, kUploadPassedOver) << json.standardError;
  const std::string document = json.standardOutput;
  // The fixed start breaks off inside the heading line, after "upload ", so the test does not
  // depend on the rest of that line.
  const std::string start =
      "{\"dryRun\":true,\"entries\":4,\"added\":3,\"failedScan\":0,\"alreadyThere\":0,"
      "\"skipped\":1,\"skippedFor\":{\"a different file of this name is in the area's "
      "directory\":1},\"lines\":[\"upload ";
  EXPECT_EQ(document.substr(0, start.size()), start) << document;
  EXPECT_NE(document.find("\",\"skipped DIFF.TXT: a different file of this name is in the area's "
                          "directory\",\"would add OLD.TXT, 11 bytes: Caf\xC3\xA9\","),
            std::string::npos)
      << document;
  EXPECT_TRUE(document.ends_with("\"would add: 3\",\"failed the scan: 0\",\"already there: 0\","
                                 "\"skipped: 1\",\"skipped, a different file of this name is in "
                                 "the area's directory: 1\"]}\n"))
      << document;
  EXPECT_EQ(DatabaseBytes(board_), before);
  EXPECT_FALSE(fs::exists(work_ + "/TXUPLOAD.LOG"));
  EXPECT_FALSE(fs::exists(Path("FILES/UPLOADS/GAME.ZIP")));
  EXPECT_FALSE(fs::exists(Path("FILES/UPLOADS/OLD.TXT")));
}

TEST_F(CopiedUpload, FilesAreCopiedUnderTheBoardsNameWithTheirTime) {
  const testing::ProgramResult result =
      Upload(3, {incoming_, "--uploader", "Carol Sysop", "--description", "From the CD"});
  EXPECT_EQ(result.exitStatus, kUploadPassedOver) << result.standardError;
  const std::vector<std::string> log = LogLines();
  // One heading, four entries and six summary lines. The first entry, log[1], is the skipped
  // DIFF.TXT, so the added files start at log[2].
  ASSERT_EQ(log.size(), 1u + 4u + 6u);
  EXPECT_EQ(log[2], "added OLD.TXT, 11 bytes: From the CD");
  EXPECT_EQ(log[3], "added SAME.TXT, 10 bytes: From the CD");
  // The archive's size is not written into the test, so the line is matched by its start and its
  // end. The DIZ text wins over the --description given.
  EXPECT_EQ(log[4].rfind("added GAME.ZIP (game.zip), ", 0), 0u) << log[4];
  EXPECT_TRUE(log[4].ends_with(": Game from the DIZ")) << log[4];

  EXPECT_EQ(ReadFile("FILES/UPLOADS/GAME.ZIP"), testing::ReadBinaryFile(incoming_ + "/game.zip"));
  EXPECT_EQ(ReadFile("FILES/UPLOADS/DIFF.TXT"), "old bytes");
  // On a file system that tells case apart, a needless copy would show up as a second file beside
  // same.txt.
  EXPECT_FALSE(fs::exists(Path("FILES/UPLOADS/SAME.TXT"))) << "same.txt is the area's copy";
  EXPECT_EQ(fs::last_write_time(Path("FILES/UPLOADS/OLD.TXT")),
            fs::last_write_time(incoming_ + "/OLD.TXT"));
  const auto files = FileRecords();
  EXPECT_FALSE(files.contains("DIFF.TXT"));
  for (const char* name : {"GAME.ZIP", "OLD.TXT", "SAME.TXT"}) {
    ASSERT_TRUE(files.contains(name)) << name;
    EXPECT_EQ(GetText(files.at(name).second.image, bbsdb::kFileUploader,
                      bbsdb::kFileUploaderLength),
              "Carol Sysop");
  }
  // The record's date comes from the source file's time, not from the day of the upload.
  EXPECT_EQ(GetU16(files.at("OLD.TXT").second.image, bbsdb::kFileDate),
            bbsdb::DayNumber(1995, 3, 4));
  ExpectRecordsKeyed();
}

// The run in a process of its own, with `hook` in the platform seam; its exit status.
int RunWithFault(const UploadOptions& options, const std::string& work, platform::FaultHook hook,
                 const std::string& drive) {
  // The hook is set in memory and would not survive starting another program, so RunUpload is
  // called directly in a forked child. The hook, the directory and the environment then change
  // there and leave the test process as it was.
  const pid_t child = fork();
  if (child == 0) {
    // _exit ends the child without running the exit handlers it inherited from the test process.
    if (chdir(work.c_str()) != 0) _exit(127);
    setenv("TX_DRIVE_C", drive.c_str(), 1);
    setenv("PATH", "/nowhere", 1);
    platform::SetFaultHook(hook);
    std::exit(RunUpload(options));
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which no exit status can equal, so a crash cannot pass for
  // an expected result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Describes a window of failing writes by their number, counted from 1. The counter advances in
// the forked child's copy, so the test's own object keeps writes at 0.
struct FailingFile {
  std::string name;
  int from;        // the first of its writes that fails
  int count = 0;   // how many fail from there; 0: every one
  int writes = 0;
};

// Hook for the platform seam: calls other than writes, and writes to other files, get an empty
// answer and are not counted. The file is matched by its last path component, whatever directory
// it is in.
platform::FaultAnswer FailWritesOf(FailingFile& failing, platform::FileCall call,
                                   platform::FileHandle handle) {
  if (call != platform::FileCall::Write ||
      fs::path(platform::FaultCallFile(handle)).filename() != failing.name) {
    return {};
  }
  ++failing.writes;
  // With from 3 and count 0, writes 1 and 2 pass and the rest fail. With from 1 and count 1, write
  // 1 fails and write 2 passes, since 2 is not below 1 + 1.
  const bool fails = failing.writes >= failing.from &&
                     (failing.count == 0 || failing.writes < failing.from + failing.count);
  return fails ? platform::FaultAnswer{EIO, false} : platform::FaultAnswer{};
}

TEST_F(CopiedUpload, ACopyThatFailsIsSkippedAndLeavesNothing) {
  UploadOptions options;
  options.board = board_;
  options.area = 3;
  options.directory = incoming_;
  // Incoming files are written under this name first, so failing its writes hits the copies but
  // not the database or the log.
  FailingFile copies{"TXUPLOAD.$$$", 1};
  EXPECT_EQ(RunWithFault(options, work_, platform::FaultHookOn<FailWritesOf>(copies), board_),
            kUploadPassedOver);
  const std::vector<std::string> log = LogLines();
  // The summary has seven lines here instead of six because there are two different reasons for
  // skipping, each with a line of its own.
  ASSERT_EQ(log.size(), 1u + 4u + 7u);
  // A skipped file is reported by its source name, hence game.zip and not GAME.ZIP.
  for (const char* name : {"OLD.TXT", "game.zip"}) {
    EXPECT_NE(std::find(log.begin(), log.end(),
                        std::string("skipped ") + name +
                            ": could not be copied into the area's directory"),
              log.end())
        << name;
  }
  EXPECT_EQ(log[3], "added SAME.TXT, 10 bytes") << "no copy needed";
  EXPECT_FALSE(fs::exists(Path("FILES/UPLOADS/TXUPLOAD.$$$")));
  EXPECT_FALSE(fs::exists(Path("FILES/UPLOADS/OLD.TXT")));
  EXPECT_FALSE(FileRecords().contains("OLD.TXT"));
}

TEST_F(CopiedUpload, ALogThatFailsStopsTheRunAndARunAgainFinishes) {
  UploadOptions options;
  options.board = board_;
  options.area = 3;
  options.directory = incoming_;
  FailingFile log{"TXUPLOAD.LOG", 3};  // the header and one entry are written
  EXPECT_EQ(RunWithFault(options, work_, platform::FaultHookOn<FailWritesOf>(log), board_),
            kUploadStopped);
  std::vector<std::string> lines = LogLines();
  // The lines that got through are the heading and DIFF.TXT; the third write, the line for
  // OLD.TXT, is the one that fails.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "skipped DIFF.TXT: a different file of this name is in the area's directory");
  EXPECT_TRUE(FileRecords().contains("OLD.TXT")) << "added before its line failed";
  ExpectRecordsKeyed();

  // This run is a new process without the hook. It meets OLD.TXT already recorded, reports it as
  // there and goes on to add the files the stopped run never reached.
  const testing::ProgramResult again = Upload(3, {incoming_});
  EXPECT_EQ(again.exitStatus, kUploadPassedOver) << again.standardError;
  lines = LogLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "already there OLD.TXT: in area 3, New Uploads"),
            lines.end());
  EXPECT_EQ(lines.back(), "skipped, a different file of this name is in the area's directory: 1");
  const auto files = FileRecords();
  for (const char* name : {"GAME.ZIP", "OLD.TXT", "SAME.TXT"}) EXPECT_TRUE(files.contains(name));
}

// A write of the file database that fails stops the run, with the board's message on standard
// error and in the log; journaled, the change it was making is undone; a run again finishes.
TEST_F(CopiedUpload, AnEngineFailureStopsTheRunAndARunAgainFinishes) {
  SetMakewildByte(381, 2);
  UploadOptions options;
  options.board = board_;
  options.area = 3;
  options.directory = incoming_;
  // Just the first write to the data file fails. Later ones pass, which leaves the undoing of the
  // change free to write to the same file.
  FailingFile data{"ALLFILES.DAT", 1, 1};
  EXPECT_EQ(RunWithFault(options, work_, platform::FaultHookOn<FailWritesOf>(data), board_),
            kUploadStopped);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u + 1u + 6u) << "header, DIFF.TXT, the stop, the summary";
  EXPECT_EQ(lines[2].rfind("stopped: * ERROR * ", 0), 0u) << lines[2];
  // The summary is still written after a stop: lines[3] counts the entries and lines[4] the files
  // added.
  EXPECT_EQ(lines[4], "added: 0");
  // The sample board starts with 5 records and none may be left from the failed change; the next
  // run adds three, which makes 8.
  EXPECT_EQ(FileRecords().size(), 5u);
  ExpectRecordsKeyed();

  EXPECT_EQ(Upload(3, {incoming_}).exitStatus, kUploadPassedOver);
  EXPECT_EQ(FileRecords().size(), 8u);
  ExpectRecordsKeyed();
}

// Progress is shown on standard error only while that is a terminal: on a pseudo-terminal each
// entry in place, the line cleared at the end; into a pipe nothing.
TEST_F(CopiedUpload, ProgressOnlyOnATerminal) {
  // A dry run records nothing, so the same run can be made twice, first through a pipe and then on
  // the terminal, with the same entries.
  const testing::ProgramRun run = UploadRun(3, {incoming_, "--dry-run"});
  EXPECT_EQ(testing::RunProgram(run).standardError, "");
  int terminal = -1;
  // The child gets the pseudo-terminal as its standard input, output and error, so the parent
  // reads the report and the progress mixed in one stream.
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(run.workingDirectory.c_str()) != 0) _exit(127);
    std::vector<char*> argv = {const_cast<char*>(run.program.c_str())};
    for (const std::string& word : run.arguments) argv.push_back(const_cast<char*>(word.c_str()));
    // execv needs the list to end with a null pointer; the strings it points into belong to run,
    // which outlives the call.
    argv.push_back(nullptr);
    setenv("TX_DRIVE_C", board_.c_str(), 1);
    execv(run.program.c_str(), argv.data());
    _exit(127);
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    // The ten seconds apply to each wait for output, not to the run as a whole.
    if (poll(&ready, 1, 10000) <= 0) break;
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    // On Linux, reading after the other side has closed gives an error and not 0, so both must end
    // the loop.
    if (got <= 0) break;  // the child has ended and closed its side
    output.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  // The output is read to its end before this wait, since a child blocked on a full terminal would
  // never exit. The terminal is closed last because closing it sooner could hang up a running
  // child.
  waitpid(child, &status, 0);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kUploadPassedOver) << output;
  // Each string starts with a return to the line's beginning and an erase to its end; the same
  // prefix before "entries: 4" shows that the last progress line is wiped before the summary.
  for (const char* shown : {"\r\033[K1 of 4: DIFF.TXT", "\r\033[K2 of 4: OLD.TXT",
                            "\r\033[K4 of 4: game.zip", "\r\033[Kentries: 4"}) {
    EXPECT_NE(output.find(shown), std::string::npos) << shown << " in " << output;
  }
}

}  // namespace
}  // namespace tx::txboard
