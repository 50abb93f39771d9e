// The upload scan with real child processes: which batch is found, the child's exact words, what it
// inherits, the caller's port around it, and the failure marker.
#include "post/upload_scan.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "callerlink/callerlink.h"
#include "frame/board_records.h"
#include "frame/node_environment.h"
#include "platform/files.h"
#include "platform/process_end.h"
#include "platform/screen.h"
#include "tests/callerlink/caller_line.h"
#include "tests/support/binary_file.h"
#include "tests/support/temp_dir.h"

namespace tx::post {
namespace {

namespace fs = std::filesystem;
using testing::ReadBinaryFile;
using testing::WriteBinaryFile;

// A script that writes its words ($0 first), each ended by a NUL, into WORDS in the working
// directory, then runs `more` (shell commands of the test's own).
std::string RecorderScript(const std::string& more = "") {
  return "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s\\0' \"$0\" \"$@\" > WORDS\n" + more + "\n";
}

std::string ScreenRow(int row) {
  std::string text = platform::RowText(row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// One environment variable for the length of a test, then as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_); }
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class UploadScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    close(none);
    fs::create_directories(dir_.path() / "UP");
    fs::create_directories(dir_.path() / "TOOLS");
    ASSERT_TRUE(WriteBinaryFile(dir_ / "UP/GAME.ZIP", "zip"));
    fs::current_path(dir_.path());
    frame::HomePath = "";
    platform::StartScreen();
  }
  void TearDown() override {
    callerlink::SerialClose();
    platform::ClearFaults();
    fs::current_path(home_);
  }

  void WriteScript(const std::string& name, const std::string& text, bool executable = true) {
    ASSERT_TRUE(WriteBinaryFile(dir_ / name, text));
    fs::permissions(dir_ / name, executable ? fs::perms(0755) : fs::perms(0644));
  }

  // The words the recorder wrote; empty when no child ran.
  std::vector<std::string> Words() {
    std::vector<std::string> words;
    if (!fs::exists(dir_ / "WORDS")) return words;
    std::string all = ReadBinaryFile(dir_ / "WORDS");
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find('\0', start);
      words.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    fs::remove(dir_ / "WORDS");
    return words;
  }

  std::string Host(const std::string& name) { return (dir_.path() / name).string(); }

  fs::path home_ = fs::current_path();
  testing::TempDir dir_;
  ScopedVariable drive_{"TX_DRIVE_C", dir_.path().string()};
  ScopedVariable comspec_{"COMSPEC", std::nullopt};
  // The sysop's batches lie in TOOLS, on PATH.
  ScopedVariable path_{"PATH", "TOOLS"};
  ScopedVariable port_{"WCPORTID", "1"};
  ScopedVariable line_{"TX_COM1", "/nonexistent/line"};
};

TEST_F(UploadScanTest, TheBatchIsSearchedOnPathNeverWhereACallerCanWrite) {
  // The areas of FILEAREA.DAT name their directories in other letter cases than the disk has.
  fs::create_directories(dir_.path() / "FILES/UPLOADS");
  fs::create_directories(dir_.path() / "FILES/CDROM");
  frame::FileAreaRecord area;
  area.areaPath = "C:\\files\\Uploads\\";
  area.extraPath2 = "c:\\Files\\cdrom";
  const auto bytes = frame::EncodeFileArea(area);
  ASSERT_TRUE(WriteBinaryFile(dir_ / "FILEAREA.DAT",
                              std::string(frame::kFileAreaRecordSize, '\0') +
                                  std::string(bytes.begin(), bytes.end())));
  const std::string working = dir_.path().string();
  struct Case {
    const char* what;
    std::vector<std::string> batches;  // where a SCANFILE.BAT is written
    bool directoryInWorkingDirectory;  // a directory named SCANFILE.BAT there
    std::string path;
    const char* found;  // the batch that runs; empty: none
    const char* upload = "UP/GAME.ZIP";
  };
  const Case cases[] = {
      {"never the working directory", {"SCANFILE.BAT", "TOOLS/SCANFILE.BAT"}, false, "TOOLS",
       "TOOLS/SCANFILE.BAT"},
      {"only in the working directory, any case", {"scanfile.bat"}, false, "", ""},
      {"PATH entries that are the working directory", {"SCANFILE.BAT"}, false,
       ".:" + working + ":TOOLS/..::" + working + "/", ""},
      {"matched without case on PATH", {"TOOLS/scanfile.bat"}, false, "TOOLS",
       "TOOLS/scanfile.bat"},
      {"empty and missing entries passed over", {"TOOLS/SCANFILE.BAT"}, false, ":/nowhere::TOOLS",
       "TOOLS/SCANFILE.BAT"},
      {"a directory of that name is no batch", {"TOOLS/SCANFILE.BAT"}, true, "UP:TOOLS",
       "TOOLS/SCANFILE.BAT"},
      {"an area's directory", {"FILES/UPLOADS/SCANFILE.BAT", "TOOLS/SCANFILE.BAT"}, false,
       working + "/FILES/UPLOADS:TOOLS", "TOOLS/SCANFILE.BAT"},
      {"an area's extra directory", {"FILES/CDROM/scanfile.bat"}, false, "FILES/CDROM", ""},
      {"not executable: the shell reads it", {"TOOLS/SCANFILE.BAT"}, false, "TOOLS",
       "TOOLS/SCANFILE.BAT"},
      {"nowhere", {}, true, "UP:/nowhere", ""},
      {"never one beside the upload", {"UP/SCANFILE.BAT", "TOOLS/SCANFILE.BAT"}, false,
       "UP:TOOLS", "TOOLS/SCANFILE.BAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : c.batches) WriteScript(name, RecorderScript(), false);
    if (c.directoryInWorkingDirectory) fs::create_directory(dir_.path() / "SCANFILE.BAT");
    path_.Set(c.path);
    platform::ClearScreen();

    std::string upload = std::string("C:\\") + c.upload;
    std::replace(upload.begin(), upload.end(), '/', '\\');
    ScanUploadedFile(upload);

    const std::vector<std::string> words = Words();
    if (*c.found == '\0') {
      EXPECT_TRUE(words.empty());
      EXPECT_EQ(ScreenRow(1), "");
      EXPECT_EQ(ScreenRow(3), "");
    } else {
      EXPECT_EQ(words, (std::vector<std::string>{Host(c.found), Host(c.upload)}));
      EXPECT_EQ(ScreenRow(1), std::string(19, ' ') + "Swapping from RAM Please stand by...");
      EXPECT_EQ(ScreenRow(3).substr(0, 37), std::string(19, ' ') + "Memory Available :");
      // Both texts white from column 20: the 36 cells of the one, the 18 of "Memory Available :".
      for (int column = 20; column <= 55; ++column) {
        EXPECT_EQ(platform::CellAt(1, column).attribute, 15) << column;
      }
      for (int column = 20; column <= 37; ++column) {
        EXPECT_EQ(platform::CellAt(3, column).attribute, 15) << column;
      }
    }
    for (const std::string& name : c.batches) fs::remove(dir_.path() / name);
    fs::remove(dir_.path() / "SCANFILE.BAT");
  }
}

TEST_F(UploadScanTest, TheChildGetsEveryWordAsItIsAndNoShellParsesTheName) {
  // A caller's name that a shell would act on, in both forms of the command.
  const std::string name = "$(touch PWNED);`touch PWNED`|>PWNED&'\"*";
  ASSERT_TRUE(WriteBinaryFile(dir_ / ("UP/" + name), "x"));
  WriteScript("TOOLS/SCANFILE.BAT", RecorderScript());
  WriteScript("TOOLS/CMD", RecorderScript());
  ScanUploadedFile("C:\\UP\\" + name);
  EXPECT_EQ(Words(), (std::vector<std::string>{Host("TOOLS/SCANFILE.BAT"), Host("UP/" + name)}));

  comspec_.Set("C:\\TOOLS\\CMD");
  ScanUploadedFile("C:\\UP\\" + name);
  EXPECT_EQ(Words(), (std::vector<std::string>{Host("TOOLS/CMD"), "/C", "SCANFILE",
                                               "C:\\UP\\" + name}));
  EXPECT_FALSE(fs::exists(dir_.path() / "PWNED"));
  EXPECT_FALSE(fs::exists(dir_.path() / "UP/PWNED"));
}

TEST_F(UploadScanTest, TheChildInheritsNothingButItsStandardDescriptors) {
  // A descriptor of the program's that is not closed on exec, and ignored hang-ups.
  const int leak = open((dir_ / "LEAK.MARK").c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(leak, 0);
  signal(SIGHUP, SIG_IGN);
  WriteScript("TOOLS/SCANFILE.BAT",
              RecorderScript("links=$(readlink /proc/$$/fd/*)\nprintf '%s\\n' \"$links\" > FDS\n"
                             "grep SigIgn /proc/$$/status | cut -f2 > SIGNALS"));
  ScanUploadedFile("C:\\UP\\GAME.ZIP");
  // Standard output as the program has it now; the leaked file nowhere.
  const std::string descriptors = ReadBinaryFile(dir_ / "FDS");
  EXPECT_EQ(descriptors.find("LEAK.MARK"), std::string::npos) << descriptors;
  EXPECT_EQ(descriptors.substr(0, 10), "/dev/null\n") << descriptors;
  const std::string ownOutput = fs::read_symlink("/proc/self/fd/1").string() + "\n";
  EXPECT_EQ(descriptors.substr(10, ownOutput.size()), ownOutput) << descriptors;
  // No standard signal ignored but the program's ignored hang-up (the C library keeps its own
  // two above them).
  EXPECT_EQ(std::stoull(ReadBinaryFile(dir_ / "SIGNALS"), nullptr, 16) & 0x7FFFFFFF,
            1u << (SIGHUP - 1));
  fs::remove(dir_.path() / "FDS");

  // When standard output is the caller's line, the child's goes to /dev/null.
  platform::SetCallerLineDescriptor(STDOUT_FILENO);
  ScanUploadedFile("C:\\UP\\GAME.ZIP");
  platform::SetCallerLineDescriptor(-1);
  EXPECT_EQ(ReadBinaryFile(dir_ / "FDS").substr(0, 20), "/dev/null\n/dev/null\n");
  signal(SIGHUP, SIG_DFL);
  close(leak);
}

TEST_F(UploadScanTest, TheLineThePortOpenedIsNeverTheChildsOutputWhileItIsClosed) {
  // The program's standard output on the caller's line, and no setting that names the line
  // once the port is closed: the case of a board on the default device /dev/ttyS<n-1>.
  testing::PtyCaller caller;
  ASSERT_EQ(callerlink::OpenCallerPort(1), callerlink::kSerialOpened);
  const int ownOutput = dup(STDOUT_FILENO);
  const int onLine = open(caller.slavePath().c_str(), O_WRONLY | O_NOCTTY);
  ASSERT_GE(onLine, 0);
  dup2(onLine, STDOUT_FILENO);
  close(onLine);
  line_.Set("/nonexistent/line");
  WriteScript("TOOLS/SCANFILE.BAT",
              RecorderScript("link=$(readlink /proc/$$/fd/1)\nprintf '%s\\n' \"$link\" > FDS"));
  ScanUploadedFile("C:\\UP\\GAME.ZIP");
  dup2(ownOutput, STDOUT_FILENO);
  close(ownOutput);
  EXPECT_EQ(ReadBinaryFile(dir_ / "FDS"), "/dev/null\n");
}

TEST_F(UploadScanTest, AHangUpDuringTheScanDoesNotEndIt) {
  // The caller's hang-up reaches the child as it reaches the program, which ignores it: a
  // scan cut short would leave no marker and pass the file unscanned.
  platform::IgnoreHangUp();
  WriteScript("TOOLS/SCANFILE.BAT", "#!/bin/sh\nkill -HUP $$\n: > SCANFILE.BAD\n");
  ScanUploadedFile("C:\\UP\\GAME.ZIP");
  signal(SIGHUP, SIG_DFL);
  EXPECT_TRUE(ScanFailed());
}

TEST_F(UploadScanTest, OnlyASignalEndingTheChildFailsTheScanAndOneThatCannotStartIsNoted) {
  struct Case {
    const char* what;
    const char* comspec;  // nullptr: the batch through /bin/sh
    const char* batch;
    const char* note;  // row 20 after the scan
    bool failed;
  };
  const char* killed = "ERROR - SCANFILE ended by signal 9: file marked failed";
  const Case cases[] = {
      {"killed", nullptr, "kill -KILL $$", killed, true},
      {"terminated", nullptr, "kill -TERM $$", "ERROR - SCANFILE ended by signal 15: file marked "
                                               "failed", true},
      {"failing", nullptr, "exit 3", "", false},
      {"its own scanner killed, the batch ran to its end", nullptr,
       "/bin/sh -c 'kill -KILL $$'", "", false},
      {"interpreter killed", "C:\\TOOLS\\CMD", "", killed, true},
      {"missing interpreter", "C:\\TOOLS\\MISSING.EXE", "", "ERROR - Could not start ", false},
      {"interpreter is a directory", "C:\\UP", "", "ERROR - Could not start ", false},
      {"interpreter not executable", "C:\\TOOLS\\PLAIN", "", "ERROR - Could not start ", false},
      {"unmapped interpreter drive", "Q:\\CMD.EXE", "", "ERROR - Could not start Q:\\CMD.EXE",
       false},
  };
  WriteScript("TOOLS/CMD", "#!/bin/sh\nkill -KILL $$\n");
  WriteScript("TOOLS/PLAIN", "#!/bin/sh\n", false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteScript("TOOLS/SCANFILE.BAT", std::string("#!/bin/sh\n") + c.batch + "\n");
    comspec_.Set(c.comspec ? std::optional<std::string>(c.comspec) : std::nullopt);
    platform::ClearScreen();
    ScanUploadedFile("C:\\UP\\GAME.ZIP");
    EXPECT_EQ(ScreenRow(20).substr(0, std::string(c.note).size()), c.note);
    EXPECT_EQ(ScreenRow(20).empty(), *c.note == '\0') << ScreenRow(20);
    if (*c.note != '\0') {
      EXPECT_EQ(platform::CellAt(20, 1).attribute, 15);
    }
    EXPECT_EQ(ScreenRow(1), std::string(19, ' ') + "Swapping from RAM Please stand by...");
    EXPECT_EQ(ScanFailed(), c.failed);
    EXPECT_FALSE(fs::exists(dir_.path() / "SCANFILE.BAD"));
    ClearScanFailure();
    EXPECT_FALSE(ScanFailed());
  }
}

TEST_F(UploadScanTest, AScanKilledFromOutsideFailsItsFileAndNoOther) {
  // The batch tells its number through a FIFO and waits; the sysop (a thread) kills it.
  ASSERT_EQ(mkfifo((dir_ / "PID").c_str(), 0600), 0);
  WriteScript("TOOLS/SCANFILE.BAT", "#!/bin/sh\necho $$ > PID\nexec /bin/sleep 600\n");
  std::thread sysop([&] {
    std::ifstream told(dir_ / "PID");
    pid_t batch = 0;
    told >> batch;
    if (batch > 0) kill(batch, SIGTERM);
  });
  ScanUploadedFile("C:\\UP\\GAME.ZIP");
  sysop.join();
  EXPECT_TRUE(ScanFailed());
  EXPECT_EQ(ScreenRow(20), "ERROR - SCANFILE ended by signal 15: file marked failed");

  // The next file's scan runs to its end: that file passes, the flag never outlives its file.
  WriteScript("TOOLS/SCANFILE.BAT", "#!/bin/sh\nexit 0\n");
  ScanUploadedFile("C:\\UP\\GAME.ZIP");
  EXPECT_FALSE(ScanFailed());
}

TEST_F(UploadScanTest, ThePortIsClosedWhileTheChildRunsAndOpenedAgainAfter) {
  testing::PtyCaller caller;
  termios board = caller.Settings();
  board.c_lflag |= ICANON;
  caller.SetSettings(board);
  callerlink::Online = false;
  ASSERT_EQ(callerlink::OpenCallerPort(1), callerlink::kSerialOpened);
  // The child sees the line as the board left it: the driver gave it back.
  WriteScript("TOOLS/SCANFILE.BAT",
              RecorderScript("stty -F \"$TX_COM1\" -a 2>/dev/null | tr ' ;' '\\n\\n' | grep -x -e icanon "
                             "-e -icanon > LINE"));
  ScanUploadedFile("C:\\UP\\GAME.ZIP");
  EXPECT_EQ(ReadBinaryFile(dir_ / "LINE"), "icanon\n");
  EXPECT_TRUE(callerlink::Online);
  EXPECT_FALSE(caller.Settings().c_lflag & ICANON);
  callerlink::SendToCaller("still there");
  EXPECT_EQ(caller.Receive(11), "still there");

  // A caller gone meanwhile: the port does not open again, Online stays, no carrier.
  caller.HangUp();
  ScanUploadedFile("C:\\UP\\GAME.ZIP");
  EXPECT_TRUE(callerlink::Online);
  EXPECT_FALSE(callerlink::SerialCarrier());
}

TEST_F(UploadScanTest, OnlyAPlainMarkerFailsTheScanAndClearingItRemovesIt) {
  EXPECT_FALSE(ScanFailed());
  fs::create_directory(dir_.path() / "SCANFILE.BAD");
  EXPECT_FALSE(ScanFailed());
  fs::remove(dir_.path() / "SCANFILE.BAD");

  ASSERT_TRUE(WriteBinaryFile(dir_ / "scanfile.bad", ""));
  EXPECT_TRUE(ScanFailed());
  ClearScanFailure();
  EXPECT_FALSE(fs::exists(dir_.path() / "scanfile.bad"));
  EXPECT_FALSE(ScanFailed());

  ASSERT_TRUE(WriteBinaryFile(dir_ / "SCANFILE.BAD", ""));
  platform::WriteAt("earlier", 5, 1, 7);
  platform::FailNthCall(platform::FileCall::Erase, 1, EACCES);
  ClearScanFailure();
  EXPECT_TRUE(ScanFailed());
  EXPECT_EQ(ScreenRow(5), "");
  EXPECT_EQ(ScreenRow(20), "ERROR - Could not erase SCANFILE.BAD");
  EXPECT_EQ(platform::CellAt(20, 1).attribute, 15);
}

}  // namespace
}  // namespace tx::post
