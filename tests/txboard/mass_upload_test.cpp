// txboard upload on a directory of a thousand files of every kind a sysop's collection holds:
// the records, keys, log and summary it leaves; a second run; nodes uploading and downloading
// meanwhile; runs killed at random points and run again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "bbsdb/board_date.h"
#include "bbsdb/record_fields.h"
#include "fuzz/sample_archives.h"
#include "tests/support/binary_file.h"
#include "tests/support/test_text.h"
#include "tests/txboard/upload_fixture.h"
#include "tools/txboard/mass_upload.h"

namespace tx::txboard {
namespace {

namespace fs = std::filesystem;
using bbsdb::GetI32;
using bbsdb::GetText;
using bbsdb::GetU16;

std::string Numbered(const char* format, int i) {
  char text[64];
  std::snprintf(text, sizeof text, format, i);
  return text;
}

// The j-th file node n uploads in a round.
std::string NodeFile(int n, int round, int j) {
  char text[16];
  std::snprintf(text, sizeof text, "N%dR%03d.F%d", n, round % 1000, j % 10);
  return text;
}

// What a run must do with one entry of the directory.
struct Entry {
  std::string name;         // as in the directory
  std::string line;         // its line in the log
  std::string description;  // of an added file
  bool failsScan = false;
};

std::string Upper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// The board's name of a directory entry, followed by the entry's own when they differ.
std::string Named(const std::string& entry) {
  const std::string board = Upper(entry);
  return board != entry ? board + " (" + entry + ")" : board;
}

std::string Added(const std::string& entry, const std::string& path,
                  const std::string& description, bool failed = false) {
  std::string line =
      "added " + Named(entry) + ", " + std::to_string(fs::file_size(path)) + " bytes";
  if (failed) line += ", failed the scan";
  return description.empty() ? line : line + ": " + description;
}

// The collection: a thousand entries of the area's directory C:\FILES\UPLOADS\, CHESS.ZIP of
// the sample board among them, and SHAREDnn.TXT of `other` (added to area 2 before).
class Collection {
 public:
  Collection(const std::string& area, const std::string& other) : area_(area) {
    Keep("CHESS.ZIP", "already there CHESS.ZIP: in area 3, New Uploads");
    const char* dizNames[] = {"FILE_ID.DIZ", "file_id.diz", "File_Id.Diz"};
    for (int i = 0; i < 300; ++i) {
      const std::string description = "Archive " + std::to_string(i) + " of the collection";
      std::string diz = i % 7 == 0 ? "\r\n\r\n  " + description + "  \r\nsecond line\r\n"
                                   : description + "\r\n";
      if (i % 50 == 0) diz = std::string(70, 'D') + "\r\n";
      const std::string stored = i % 50 == 0 ? std::string(60, 'D') : description;
      Add(Numbered(i % 3 == 0 ? "arc%05d.zip" : "ARC%05d.ZIP", i),
          fuzz::ZipArchive({{"PROGRAM.EXE", "MZ" + std::string(i, 'p')},
                            {dizNames[i % 3], diz}}),
          stored);
    }
    for (int i = 0; i < 100; ++i) {
      Add(Numbered("NODIZ%03d.ZIP", i), fuzz::ZipArchive({{"README.TXT", "no diz here"}}), "");
    }
    for (int i = 0; i < 40; ++i) {
      const std::string name = Numbered("SHARED%02d.TXT", i);
      PutFile(other + "/" + name, "area two's " + name);
      Keep(name, "already there " + name + ": in area 2, Utilities", "another text");
    }
    Keep("README.TXT", "already there README.TXT: in area 1, General Files", "mine");
    Keep("pkzip.exe", "already there PKZIP.EXE (pkzip.exe): in area 2, Utilities", "MZ");
    for (int i = 0; i < 30; ++i) {
      Skip(Numbered("a-long-name-%02d.zip", i), "name longer than 12 characters");
    }
    for (int i = 0; i < 10; ++i) {
      Skip(Numbered("ninechr%02d.x", i), "not a DOS 8.3 name");
      Skip(Numbered("v1.%d.zip", i), "not a DOS 8.3 name");
      Skip(Numbered("my file%d", i), "not a DOS 8.3 name");
    }
    fs::create_directory(area_ + "/SUBDIR");
    entries_.push_back({"SUBDIR", "skipped SUBDIR: not a plain file", "", false});
    Add("VIRUS.EXE", "MZ bad", "", true);
    for (int i = 0; entries_.size() < 1000; ++i) {
      Add(Numbered(i % 2 ? "text%04d.txt" : "DATA%04d.BIN", i), std::string(i * 37 % 5000, 't'),
          "", false, i % 5 == 0 ? "1994-06-0" + std::to_string(1 + i % 9) + " 13:14:16" : "");
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
  }

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void Add(const std::string& name, const std::string& bytes, const std::string& description,
           bool failsScan = false, const std::string& stamp = "") {
    PutFile(area_ + "/" + name, bytes, stamp);
    entries_.push_back(
        {name, Added(name, area_ + "/" + name, description, failsScan), description, failsScan});
  }
  void Keep(const std::string& name, const std::string& line, const std::string& bytes = "") {
    if (!bytes.empty()) PutFile(area_ + "/" + name, bytes);
    entries_.push_back({name, line, "", false});
  }
  void Skip(const std::string& name, const std::string& reason) {
    PutFile(area_ + "/" + name, "x");
    entries_.push_back({name, "skipped " + name + ": " + reason, "", false});
  }

  std::string area_;
  std::vector<Entry> entries_;
};

const std::vector<std::string> kSummary = {
    "entries: 1000",
    "added: 896",
    "failed the scan: 1",
    "already there: 43",
    "skipped: 61",
    "skipped, not a plain file: 1",
    "skipped, name longer than 12 characters: 30",
    "skipped, not a DOS 8.3 name: 30",
};

TEST_F(MassUploadTest, AThousandFilesAreAddedAsTheBoardsOwnUploads) {
  const std::string other = dir_ / "other";
  fs::create_directories(other);
  const Collection collection(Path("FILES/UPLOADS"), other);
  testing::ProgramResult result = Upload(2, {other, "--log", "AREA2.LOG"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError << result.standardOutput;
  ScanBatchMarking("VIRUS.EXE");
  const std::string nodeInfo = ReadFile("NODEINFO.DAT");
  const post::Records users = RecordsOf("ALLUSERS");

  result = Upload(3, {"--scan"});
  EXPECT_EQ(result.exitStatus, 1) << result.standardError;
  EXPECT_EQ(testing::LinesOf(result.standardOutput), kSummary);
  std::vector<std::string> log = LogLines();
  ASSERT_EQ(log.size(), 1 + 1000 + kSummary.size());
  EXPECT_EQ(log[0].rfind("upload ", 0), 0u) << log[0];
  EXPECT_TRUE(log[0].ends_with(": area 3, New Uploads (C:\\FILES\\UPLOADS\\)")) << log[0];
  for (std::size_t i = 0; i < 1000; ++i) {
    EXPECT_EQ(log[1 + i], collection.entries()[i].line);
  }
  EXPECT_EQ(std::vector<std::string>(log.begin() + 1001, log.end()), kSummary);

  const auto files = FileRecords();
  EXPECT_EQ(files.size(), 5u + 40u + 896u);
  for (const Entry& entry : collection.entries()) {
    if (entry.line.rfind("added ", 0) != 0) continue;
    const std::string name = Upper(entry.name);
    ASSERT_TRUE(files.contains(name)) << name;
    const std::vector<uint8_t>& record = files.at(name).second.image;
    const bbsdb::FileFacts facts = bbsdb::ReadFileFacts(Path("FILES/UPLOADS/" + entry.name));
    EXPECT_EQ(GetI32(record, bbsdb::kFileSize), facts.size) << name;
    EXPECT_EQ(GetU16(record, bbsdb::kFileDate), facts.date) << name;
    EXPECT_EQ(GetI32(record, bbsdb::kFileTime), facts.time) << name;
    EXPECT_EQ(post::Description(files.at(name).second), entry.description) << name;
    EXPECT_EQ(GetText(record, bbsdb::kFileUploader, bbsdb::kFileUploaderLength), "Sysop");
    EXPECT_EQ(GetU16(record, bbsdb::kFileArea), 3) << name;
    EXPECT_EQ(GetU16(record, bbsdb::kFileFlags), entry.failsScan ? 0x80 : 0) << name;
    EXPECT_EQ(GetU16(record, bbsdb::kFileTimesDownloaded), 0) << name;
    EXPECT_EQ(GetText(record, bbsdb::kFileAuxText, bbsdb::kFileAuxTextLength), "") << name;
  }
  EXPECT_EQ(GetI32(files.at("DATA0000.BIN").second.image, bbsdb::kFileSize), 0);
  EXPECT_EQ(GetU16(files.at("DATA0010.BIN").second.image, bbsdb::kFileDate),
            bbsdb::DayNumber(1994, 6, 2));
  ExpectRecordsKeyed();
  const std::string listing = FileListing();
  EXPECT_NE(listing.find("ARC00001.ZIP     3"), std::string::npos);
  EXPECT_NE(listing.find("  Archive 299 of the collection\n"), std::string::npos);
  EXPECT_EQ(ReadFile("NODEINFO.DAT"), nodeInfo) << "no time credit";
  EXPECT_EQ(RecordsOf("ALLUSERS"), users) << "no user record";
  for (int node = 0; node <= 3; ++node) {
    EXPECT_EQ(ReadFile("ACTIVITY.00" + std::to_string(node)), "") << "no activity line";
  }
  EXPECT_FALSE(fs::exists(work_ + "/SCANFILE.BAD"));

  // Run again: every file the first run added is there already, in area 3.
  const post::Records before = RecordsOf("ALLFILES");
  fs::remove(work_ + "/TXUPLOAD.LOG");
  result = Upload(3, {"--scan"});
  EXPECT_EQ(result.exitStatus, 1) << result.standardError;
  EXPECT_EQ(RecordsOf("ALLFILES"), before);
  log = LogLines();
  ASSERT_EQ(log.size(), 1 + 1000 + kSummary.size());
  for (std::size_t i = 0; i < 1000; ++i) {
    const Entry& entry = collection.entries()[i];
    if (entry.line.rfind("added ", 0) != 0) continue;
    EXPECT_EQ(log[1 + i], "already there " + Named(entry.name) + ": in area 3, New Uploads");
  }
  EXPECT_EQ(log[1002], "added: 0");
  EXPECT_EQ(log[1004], "already there: 939");
}

// Nodes 1 and 2 upload into area 1 and download the sample board's files while the run adds a
// directory to area 3, in plain and in journaled mode: every node's upload and download lands.
TEST_F(MassUploadTest, NodesLoseNothingWhileARunAdds) {
  // Few enough that the waits for the lock (half a second and more each) stay few.
  constexpr int kIncoming = 100, kRounds = 6;
  for (const uint8_t openMode : {0, 2}) {
    SCOPED_TRACE("open mode " + std::to_string(openMode));
    NewUploadBoard();
    SetMakewildByte(381, openMode);
    for (int node : {1, 2}) WriteUploadArea(node, std::string("\x01\x00", 2));
    const std::string incoming = dir_ / ("incoming" + std::to_string(openMode));
    fs::create_directories(incoming);
    for (int i = 0; i < kIncoming; ++i) {
      PutFile(incoming + "/" + Numbered("IN%04d.ZIP", i),
              fuzz::ZipArchive({{"FILE_ID.DIZ", "Incoming " + std::to_string(i)}}));
    }
    int rounds[3] = {};
    auto node = [&](int n) {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> uploads;
        for (int j = 0; j < 3; ++j) {
          const std::string name = NodeFile(n, round, j);
          PutFile(Path("FILES/GENERAL/" + name), "from node " + std::to_string(n));
          uploads.push_back(post::StatusLine('H', "C:\\BIXFER\\UP\\" + name));
        }
        const std::string log = "NODE" + std::to_string(n);
        WriteLog(uploads, log + "UP.LOG");
        EXPECT_EQ(testing::RunProgram(TxpostulRun(n, {}, log + "UP.LOG")).exitStatus, 0);
        WriteLog({post::StatusLine('h', "README.TXT"), post::StatusLine('h', "RULES.TXT")},
                 log + "DN.LOG");
        EXPECT_EQ(Run("C:\\BIXFER\\" + log + "DN.LOG", n).exitStatus, 0);
        rounds[n] = round + 1;
      }
    };
    // The nodes begin once the run has begun: its log is there.
    const std::string runLog = work_ + "/MODE" + std::to_string(openMode) + ".LOG";
    testing::ProgramResult result;
    std::atomic<bool> ended = false;
    std::thread run([&] {
      result = testing::RunProgram(UploadRun(3, {incoming, "--log", runLog}));
      ended = true;
    });
    while (!ended && !fs::exists(runLog)) usleep(1000);
    std::thread one(node, 1), two(node, 2);
    run.join();
    one.join();
    two.join();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;

    const auto files = FileRecords();
    for (int i = 0; i < kIncoming; ++i) {
      const std::string name = Numbered("IN%04d.ZIP", i);
      ASSERT_TRUE(files.contains(name)) << name;
      EXPECT_EQ(GetU16(files.at(name).second.image, bbsdb::kFileArea), 3);
      EXPECT_EQ(post::Description(files.at(name).second), "Incoming " + std::to_string(i));
      EXPECT_EQ(ReadFile("FILES/UPLOADS/" + name), testing::ReadBinaryFile(incoming + "/" + name));
    }
    for (int n : {1, 2}) {
      for (int round = 0; round < rounds[n]; ++round) {
        for (int j = 0; j < 3; ++j) {
          const std::string name = NodeFile(n, round, j);
          ASSERT_TRUE(files.contains(name)) << name;
          EXPECT_EQ(GetU16(files.at(name).second.image, bbsdb::kFileArea), 1) << name;
        }
      }
    }
    EXPECT_EQ(files.size(), 5u + kIncoming + 3u * (rounds[1] + rounds[2]));
    EXPECT_EQ(GetU16(files.at("README.TXT").second.image, bbsdb::kFileTimesDownloaded),
              21 + rounds[1] + rounds[2]);
    EXPECT_EQ(GetU16(files.at("RULES.TXT").second.image, bbsdb::kFileTimesDownloaded),
              55 + rounds[1] + rounds[2]);
    ExpectRecordsKeyed();
  }
}

// Starts the run as a child of its own and sends it `signal` once `moment` says so and a further
// pause of `pause` microseconds has passed. Its wait status; -1 when it ended before.
int SignalPartway(const testing::ProgramRun& run, const std::function<bool()>& moment, int pause,
                  int signal) {
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(run.workingDirectory.c_str()) != 0) _exit(127);
    std::vector<std::string> words = {run.program};
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (const auto& [name, value] : run.environment) variables.push_back(name + "=" + value);
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    execve(run.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (moment()) {
      usleep(static_cast<useconds_t>(pause));
      kill(child, signal);
      waitpid(child, &status, 0);
      return status;
    }
    usleep(100);
  }
  return -1;
}

std::size_t LineCount(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error) ? testing::LinesOf(testing::ReadBinaryFile(path)).size() : 0;
}

// A change is under way: a journal stands in the dialog file where the slots' mark (2000)
// stands between changes.
bool JournalStands(const std::string& dialog) {
  std::ifstream in(dialog, std::ios::binary);
  char bytes[3] = {};
  return in.read(bytes, 3) && !(bytes[1] == '\xD0' && bytes[2] == '\x07');
}

// Journaled runs copying a directory into area 3, killed at random points, then run to the end:
// every file once in ALLFILES, whole in the area's directory, every key in place.
TEST_F(MassUploadTest, ARunKilledAndRunAgainAddsEveryFileOnce) {
  SetMakewildByte(381, 2);
  const std::string incoming = dir_ / "incoming";
  fs::create_directories(incoming);
  constexpr int kFiles = 120;
  for (int i = 0; i < kFiles; ++i) {
    PutFile(incoming + "/" + Numbered("K%04d.ZIP", i),
            fuzz::ZipArchive({{"FILE_ID.DIZ", "Kept " + std::to_string(i)},
                              {"DATA.BIN", std::string(20000 + i, 'k')}},
                             true));
  }
  std::mt19937 random(28);
  int kills = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    // Past the header and the lines of the files that are there already, a random count more.
    const std::string log = work_ + "/TXUPLOAD.LOG";
    const std::size_t logged = LineCount(log) + 1 + (FileRecords().size() - 5) + random() % 30;
    // Every other run dies the moment it is inside a file's change.
    const bool inChange = attempt % 2 == 1;
    const std::function<bool()> moment = [&] {
      return LineCount(log) >= logged && (!inChange || JournalStands(Path("DB/ALLFILES.DIA")));
    };
    const int status = SignalPartway(UploadRun(3, {incoming}), moment,
                                     inChange ? 0 : static_cast<int>(random() % 3000), SIGKILL);
    kills += status != -1 && WIFSIGNALED(status);
  }
  EXPECT_GE(kills, 5);
  const testing::ProgramResult result = Upload(3, {incoming});
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;

  const auto files = FileRecords();
  EXPECT_EQ(files.size(), 5u + kFiles);
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = Numbered("K%04d.ZIP", i);
    ASSERT_TRUE(files.contains(name)) << name;
    EXPECT_EQ(post::Description(files.at(name).second), "Kept " + std::to_string(i));
    EXPECT_EQ(ReadFile("FILES/UPLOADS/" + name), testing::ReadBinaryFile(incoming + "/" + name));
  }
  EXPECT_FALSE(fs::exists(Path("FILES/UPLOADS/TXUPLOAD.$$$")));
  ExpectRecordsKeyed();
}

// An interrupt, a termination request or a quit stops the run between two files, in plain mode
// too: the log then tells exactly what is in ALLFILES, and a run again adds the rest.
TEST_F(MassUploadTest, AnInterruptStopsTheRunBetweenTwoFiles) {
  constexpr int kFiles = 150;
  for (int i = 0; i < kFiles; ++i) PutFile(Path("FILES/UPLOADS/" + Numbered("S%04d.TXT", i)), "s");
  const std::string log = work_ + "/TXUPLOAD.LOG";
  for (const int signal : {SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signal);
    const std::size_t before = FileRecords().size();
    const std::size_t lines = LineCount(log) + 10;
    const int status =
        SignalPartway(UploadRun(3, {}), [&] { return LineCount(log) >= lines; }, 0, signal);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kUploadStopped);
    const std::vector<std::string> written = LogLines();
    const auto stop = std::find(written.begin() + static_cast<std::ptrdiff_t>(lines), written.end(),
                                "stopped: interrupted");
    ASSERT_NE(stop, written.end());
    const std::size_t added = static_cast<std::size_t>(std::count_if(
        written.begin() + static_cast<std::ptrdiff_t>(lines) - 10, stop,
        [](const std::string& line) { return line.rfind("added S", 0) == 0; }));
    EXPECT_EQ(FileRecords().size(), before + added);
    EXPECT_EQ(*(stop + 2), "added: " + std::to_string(added));
    ExpectRecordsKeyed();
  }
  EXPECT_EQ(Upload(3).exitStatus, kUploadDone);
  EXPECT_EQ(FileRecords().size(), 5u + kFiles);
}

}  // namespace
}  // namespace tx::txboard
