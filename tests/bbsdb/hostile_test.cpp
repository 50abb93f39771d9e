// Hostile files and settings, as a sysop's damaged or misconfigured board presents them.
//
// Whatever stands where a board or database file belongs (nothing, an empty file, a directory,
// a FIFO, a file the program may not read, a cut file, random bytes), every program and every
// txdb command ends at once (within the run's timeout), says which file or database it could
// not use, changes no file when it stops, and leaves its screen dump. A host setting that is set
// but wrong is reported once on standard error, and the run goes on as designed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/error_texts.h"
#include "tests/support/binary_file.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_dump.h"
#include "tests/support/temp_dir.h"

namespace tx::bbsdb {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::ProgramRun;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kTimeoutSeconds = 5;  // the sanitizers' start-up alone takes a good part of one
#else
constexpr int kTimeoutSeconds = 1;
#endif
constexpr int kNobody = 65534;

enum class Kind { Missing, Empty, Directory, Fifo, Unreadable, Truncated, RandomBytes };
const Kind kKinds[] = {Kind::Missing, Kind::Empty,     Kind::Directory, Kind::Fifo,
                       Kind::Unreadable, Kind::Truncated, Kind::RandomBytes};

std::string KindName(Kind kind) {
  const char* names[] = {"missing", "empty", "a directory", "a FIFO", "unreadable", "truncated",
                         "random bytes"};
  return names[static_cast<int>(kind)];
}

// A file of the sample board, its record size (0 for a database or text file), what a program's
// message on the screen calls it, and how the line beside a stop on standard error names it.
// What the design makes of some kinds: a missing data or dialog file is created, an empty
// dialog file is an empty journal and an empty status log a transfer of nothing; the set-up
// programs rewrite an empty configuration as one empty line and replace TARNX.nnn whole, so they
// create it when missing; the run then ends as usual.
struct BoardFile {
  std::string path;  // below the board's root
  size_t recordSize;
  std::string named;
  std::string sysopNamed;
  bool createdWhenMissing = false;
  bool emptyIsWhole = false;
  int messageRow = 20;
};

const BoardFile kMakewild{"MAKEWILD.DAT", 5379, "MAKEWILD.DAT", "C:\\MAKEWILD.DAT"};
const BoardFile kNodeInfo{"NODEINFO.DAT", 238, "NODEINFO.DAT", "C:\\NODEINFO.DAT"};
const BoardFile kFileArea{"FILEAREA.DAT", 303, "FILEAREA.DAT", "C:\\FILEAREA.DAT"};
const BoardFile kSecLevel{"SECLEVEL.DAT", 592, "SECLEVEL.DAT", "C:\\SECLEVEL.DAT"};
const BoardFile kStatusLog{"BIXFER/STATUS.LOG", 0, "STATUS.LOG", "C:\\BIXFER\\STATUS.LOG",
                           false, true};
// The set-up programs' messages call it "BIXFER Cfg file" and "BIXFER.CFG file".
const BoardFile kTransferConfig{"BIXFER.CFG", 0, "BIXFER", "C:\\BIXFER.CFG", false, true};
// Read by txpostul (its message on row 8), replaced whole by txsetul.
const BoardFile kUploadArea{"TARNX.001", 2, "TARNX.001", "TARNX.001", false, false, 8};
const BoardFile kUploadAreaWritten{"TARNX.001", 2, "TARNX.001", "TARNX.001", true, true};
const BoardFile kUsersData{"DB/ALLUSERS.DAT", 0, "user database", "C:\\DB\\ALLUSERS", true};
const BoardFile kUsersIndex{"DB/ALLUSERS.IX", 0, "user database", "C:\\DB\\ALLUSERS"};
const BoardFile kUsersDialog{"DB/ALLUSERS.DIA", 0, "user database", "C:\\DB\\ALLUSERS", true,
                             true};
const BoardFile kFilesData{"DB/ALLFILES.DAT", 0, "file database", "C:\\DB\\ALLFILES", true};
const BoardFile kFilesIndex{"DB/ALLFILES.IX", 0, "file database", "C:\\DB\\ALLFILES"};
const BoardFile kFilesDialog{"DB/ALLFILES.DIA", 0, "file database", "C:\\DB\\ALLFILES", true,
                             true};

// The files each program opens, in the order it opens them.
const std::vector<BoardFile> kPostFiles = {
    kMakewild,  kNodeInfo,   kUsersData, kUsersIndex, kUsersDialog,
    kFilesData, kFilesIndex, kFilesDialog, kStatusLog, kFileArea};
const std::vector<BoardFile> kSetUpFiles = {kMakewild,   kNodeInfo,    kFileArea, kUsersData,
                                            kUsersIndex, kUsersDialog, kSecLevel, kTransferConfig};
// txsetul writes these two before it opens the configuration file.
const std::string kSetUlWrittenFirst[] = {"TARNX.001", "TXACCESS.001"};

// What the line beside a stop says of each kind the host can tell.
std::string TroubleSaid(Kind kind) {
  switch (kind) {
    case Kind::Missing: return "not found";
    case Kind::Directory: return "a directory stands in its place";
    case Kind::Fifo: return "not a plain file";
    case Kind::Unreadable: return "may not read it";
    default: return "";
  }
}

bool GoesOn(const BoardFile& file, Kind kind) {
  return (kind == Kind::Missing && file.createdWhenMissing) ||
         (kind == Kind::Empty && file.emptyIsWhole);
}

// The kinds no program can read: it must stop and name the file.
bool Unusable(Kind kind) { return kind != Kind::Truncated && kind != Kind::RandomBytes; }

// Puts `kind` where `path` is. A board file is cut inside its first record, so that its first
// read fails; a database file is cut in half.
void Spoil(const std::string& path, size_t recordSize, Kind kind, unsigned seed) {
  const size_t size = fs::file_size(path);
  switch (kind) {
    case Kind::Missing:
      fs::remove(path);
      break;
    case Kind::Empty:
      fs::resize_file(path, 0);
      break;
    case Kind::Directory:
      fs::remove(path);
      fs::create_directory(path);
      break;
    case Kind::Fifo:
      fs::remove(path);
      ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
      break;
    case Kind::Unreadable:
      fs::permissions(path, fs::perms::none);
      break;
    case Kind::Truncated:
      fs::resize_file(path, (recordSize == 0 ? size : std::min(size, recordSize)) / 2);
      break;
    case Kind::RandomBytes: {
      std::mt19937 random(seed);
      std::string bytes(size, '\0');
      for (char& c : bytes) c = static_cast<char>(random());
      ASSERT_TRUE(testing::WriteBinaryFile(path, bytes));
      break;
    }
  }
}

// Every entry below `dir` with its kind and, for a plain file, its bytes (those the test may
// read); `skip` and the entries of `alsoSkip` excluded.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& dir, const std::string& skip,
                      const std::vector<std::string>& alsoSkip = {}) {
  Snapshot entries;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string();
    if (path == skip || std::find(alsoSkip.begin(), alsoSkip.end(), path) != alsoSkip.end()) {
      continue;
    }
    if (entry.is_regular_file()) {
      std::ifstream in(path, std::ios::binary);
      entries[path] = "file " + std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      entries[path] = entry.is_directory() ? "directory" : "other";
    }
  }
  return entries;
}

// The first entry that differs, or "" when none does.
std::string Difference(const Snapshot& before, const Snapshot& after) {
  for (const auto& [path, content] : before) {
    auto found = after.find(path);
    if (found == after.end()) return path + " is gone";
    if (found->second != content) return path + " changed";
  }
  for (const auto& [path, content] : after) {
    if (!before.contains(path)) return path + " is new";
  }
  return {};
}

class HostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The children may run as another user: the temporary directory must let them in.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::others_exec |
                                     fs::perms::group_exec);
    ProgramRun init;
    init.program = std::string(TX_BIN_DIR) + "/txboard";
    init.arguments = {"init", template_};
    ASSERT_EQ(testing::RunProgram(init).exitStatus, 0);
    // Node 1's upload area (area 1) for txpostul, and one download for the post-processors, so
    // that they look its area up in FILEAREA.DAT.
    ASSERT_TRUE(testing::WriteBinaryFile(template_ + "/TARNX.001", std::string("\x01\x00", 2)));
    fs::create_directory(template_ + "/BIXFER");
    std::ofstream(template_ + "/BIXFER/STATUS.LOG", std::ios::binary)
        << "h" << std::string(18, ' ') << "1650" << std::string(27, ' ')
        << "C:\\FILES\\GENERAL\\README.TXT 0 0\r\n";
  }

  // A fresh copy of the sample board, owned by the user the programs run as.
  std::string FreshBoard() {
    std::string board = dir_ / ("case" + std::to_string(++cases_));
    fs::copy(template_, board, fs::copy_options::recursive);
    if (geteuid() == 0) {
      EXPECT_EQ(chown(board.c_str(), kNobody, kNobody), 0);
      for (const auto& entry : fs::recursive_directory_iterator(board)) {
        EXPECT_EQ(chown(entry.path().c_str(), kNobody, kNobody), 0);
      }
    }
    return board;
  }

  ProgramResult Run(const std::string& board, const std::string& program,
                    std::vector<std::string> arguments, std::optional<std::string> input = {},
                    const std::map<std::string, std::string>& settings = {}) {
    ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/" + program;
    run.arguments = std::move(arguments);
    std::map<std::string, std::string> environment = {
        {"TX_DRIVE_C", board}, {"HOMEPATH", "C:\\"}, {"WCNODEID", "1"}, {"WCPORTID", "A"},
        {"TX_SCREEN_DUMP", board + "/screen.txt"}};
    for (const auto& [name, value] : settings) environment[name] = value;
    run.environment.assign(environment.begin(), environment.end());
    run.workingDirectory = board;
    run.standardInput = std::move(input);
    run.timeoutSeconds = kTimeoutSeconds;
    if (geteuid() == 0) run.userId = kNobody;
    return testing::RunProgram(run);
  }

  // One program on a board where `file` is of `kind`.
  void RunProgramCase(const std::string& program, const BoardFile& file, Kind kind) {
    const std::string board = FreshBoard();
    const std::string where = program + ", " + file.path + " " + KindName(kind);
    Spoil(board + "/" + file.path, file.recordSize, kind, static_cast<unsigned>(cases_));
    std::vector<std::string> writtenFirst;
    if (program == "txsetul" && file.path == kTransferConfig.path) {
      for (const std::string& name : kSetUlWrittenFirst) writtenFirst.push_back(board + "/" + name);
    }
    const Snapshot before = TakeSnapshot(board, board + "/screen.txt", writtenFirst);
    const bool post = program.starts_with("txpost");
    ProgramResult result =
        Run(board, program, {post ? "C:\\BIXFER\\STATUS.LOG" : "C:\\BIXFER.CFG"});
    ASSERT_TRUE(result.started) << where;
    EXPECT_FALSE(result.timedOut) << where << ": the program did not end";
    EXPECT_EQ(result.signal, 0) << where;
    const testing::ScreenDump screen = testing::ReadScreenDump(board + "/screen.txt");
    EXPECT_TRUE(screen.valid) << where << ": no screen dump";
    const std::string row = screen.valid ? screen.Row(file.messageRow) : "";
    const bool stopped = result.exitStatus != 0 || row.starts_with("* ERROR * ") ||
                         row.find("reading") != std::string::npos ||
                         row.find("ERROR - ") != std::string::npos;
    if (Unusable(kind) && !GoesOn(file, kind)) {
      EXPECT_TRUE(stopped) << where << ": ran on (" << row << ")";
      // An unguarded I/O failure has no screen message of the program's own.
      if (result.exitStatus == 0) {
        EXPECT_NE(row.find(file.named), std::string::npos)
            << where << ": the message names no file: " << row << result.standardError;
      }
    }
    if (GoesOn(file, kind)) {
      EXPECT_FALSE(stopped) << where << ": " << row << result.standardError;
    }
    // Beside every stop over the file, standard error names it as the program opened it and,
    // where the host can tell, says what stands in its place.
    if (stopped && (Unusable(kind) || result.exitStatus != 0)) {
      const size_t at = result.standardError.find(file.sysopNamed);
      EXPECT_NE(at, std::string::npos)
          << where << ": standard error names no file: " << result.standardError;
      if (at != std::string::npos && !TroubleSaid(kind).empty()) {
        EXPECT_NE(result.standardError.find(TroubleSaid(kind), at), std::string::npos)
            << where << ": " << result.standardError;
      }
    }
    // A file the program cannot open stops it before it changes anything. (A cut or garbled
    // file may be found out only in the middle of the work, which then stops as its flow says.)
    if (stopped && Unusable(kind)) {
      EXPECT_EQ(Difference(before, TakeSnapshot(board, board + "/screen.txt", writtenFirst)), "")
          << where;
    }
  }

  // One txdb command on the user database (the file database for "files") where `file` (one of
  // the database's three files) is of `kind`.
  void RunTxdbCase(const std::string& command, const std::string& extension, Kind kind) {
    const std::string board = FreshBoard();
    const std::string base = board + (command == "files" ? "/DB/ALLFILES" : "/DB/ALLUSERS");
    const std::string where = "txdb " + command + ", ." + extension + " " + KindName(kind);
    Spoil(base + "." + extension, 0, kind, static_cast<unsigned>(cases_));
    const Snapshot before = TakeSnapshot(board, board + "/screen.txt");
    std::vector<std::string> arguments = {command, base};
    if (command == "keys") arguments.push_back("1");
    if (command == "repair") arguments.push_back("--users");
    std::optional<std::string> input;
    if (command == "exec") input = "open\nclose\n";
    ProgramResult result = Run(board, "txdb", arguments, input);
    ASSERT_TRUE(result.started) << where;
    EXPECT_FALSE(result.timedOut) << where << ": txdb did not end";
    EXPECT_EQ(result.signal, 0) << where;
    if (command == "repair") return ExpectRepairEnd(result, before, board, extension, kind, where);
    // The read-only commands read without the lock when the dialog file cannot be opened; exec
    // creates a missing one and takes an empty one for an empty journal.
    const bool dialog = extension == "DIA";
    const bool unusable =
        Unusable(kind) && (!dialog || (command == "exec" && !GoesOn(kUsersDialog, kind)));
    if (unusable) {
      EXPECT_EQ(result.exitStatus, 2) << where << result.standardOutput;
    }
    if (result.exitStatus == 2) {
      // "txdb: DB: [STEP: ]N TEXT" (a read-only command) or "txdb: line 1: N TEXT" (exec).
      const std::string prefix = command == "exec" ? "txdb: line 1: " : "txdb: " + base + ": ";
      const size_t at = result.standardError.find(prefix);
      ASSERT_NE(at, std::string::npos) << where << ": " << result.standardError;
      std::string said = result.standardError.substr(at + prefix.size());
      said = said.substr(std::min(said.find_first_of("0123456789"), said.size()));
      const int code = std::atoi(said.c_str());
      said = said.substr(0, said.find('\n'));
      EXPECT_TRUE(said.starts_with(engine::DescribeError(code))) << where << ": " << said;
      EXPECT_EQ(said.find("unknown error"), std::string::npos) << where;
      // The failed open also says what the host finds at the file it could not open.
      if (unusable && !TroubleSaid(kind).empty()) {
        EXPECT_NE(said.find(base + "." + extension + ": "), std::string::npos) << where << said;
        EXPECT_NE(said.find(TroubleSaid(kind)), std::string::npos) << where << ": " << said;
      }
    }
    if (command != "exec" || result.exitStatus != 0) {
      EXPECT_EQ(Difference(before, TakeSnapshot(board, board + "/screen.txt")), "") << where;
    }
  }

  // txdb repair rebuilds a database from its data file, so only a data file it cannot use must
  // refuse it; whenever it refuses, it has changed nothing.
  void ExpectRepairEnd(const ProgramResult& result, const Snapshot& before,
                       const std::string& board, const std::string& extension, Kind kind,
                       const std::string& where) {
    if (Unusable(kind) && extension == "DAT") {
      EXPECT_EQ(result.exitStatus, 2) << where << result.standardOutput;
    }
    EXPECT_TRUE(result.exitStatus >= 0 && result.exitStatus <= 2) << where;
    if (result.exitStatus != 2) return;
    EXPECT_EQ(Difference(before, TakeSnapshot(board, board + "/screen.txt")), "") << where;
  }

  // Every program and txdb command with `kind`. Runs are few enough to stay fast: txpostdl and
  // txsetdl (one post-processor, one set-up program) meet every kind in every file they open;
  // txpostul and txsetul, which open the same files through the same steps, meet every kind
  // once, in a file that moves on with the kind, and every kind in the files only they open
  // (TARNX.nnn) or open after steps of their own (the configuration file, after txsetul's prompt
  // and its writes). txdb info, exec and repair (its three ways of opening a database) meet
  // every kind in each of the three files; the other commands, which open as info does, meet
  // every kind once in a file that moves on likewise.
  void RunAll(Kind kind) {
    const size_t k = static_cast<size_t>(kind);
    for (const BoardFile& file : kPostFiles) RunProgramCase("txpostdl", file, kind);
    for (const BoardFile& file : kSetUpFiles) RunProgramCase("txsetdl", file, kind);
    // FILEAREA.DAT (the last) stays out: txpostul looks up areas for uploads only.
    RunProgramCase("txpostul", kPostFiles[(k + 1) % (kPostFiles.size() - 1)], kind);
    RunProgramCase("txpostul", kUploadArea, kind);
    // The configuration file (the last) stays out: txsetul opens it after its own steps.
    RunProgramCase("txsetul", kSetUpFiles[(k + 2) % (kSetUpFiles.size() - 1)], kind);
    RunProgramCase("txsetul", kUploadAreaWritten, kind);
    RunProgramCase("txsetul", kTransferConfig, kind);
    const char* extensions[] = {"DAT", "IX", "DIA"};
    for (const char* extension : extensions) {
      RunTxdbCase("info", extension, kind);
      RunTxdbCase("exec", extension, kind);
      RunTxdbCase("repair", extension, kind);
    }
    const char* others[] = {"check", "records", "keys", "users", "files"};
    for (size_t c = 0; c < std::size(others); ++c) {
      RunTxdbCase(others[c], extensions[(k + c) % 3], kind);
    }
  }

  // Whether a child can run as the unprivileged user (the test runs as root).
  static bool CanRunAsNobody() {
    ProgramRun probe;
    probe.program = std::string(TX_BIN_DIR) + "/txdb";
    probe.arguments = {"--version"};
    probe.userId = kNobody;
    return testing::RunProgram(probe).exitStatus == 0;
  }

  testing::TempDir dir_;
  std::string template_ = dir_ / "template";
  int cases_ = 0;
};

// One test per kind, so that they run side by side.
class HostileFileTest : public HostileTest, public ::testing::WithParamInterface<Kind> {};

// A file without read permission: where the test runs as root, for whom no permission is
// missing, the programs run as an unprivileged user.
TEST_P(HostileFileTest, EndsEveryProgramAtOnce) {
  if (GetParam() == Kind::Unreadable && geteuid() == 0 && !CanRunAsNobody()) {
    GTEST_SKIP() << "running as root and cannot run a child as user " << kNobody
                 << ": an unreadable file cannot be shown";
  }
  RunAll(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileFileTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) {
                           std::string name;
                           for (char c : KindName(info.param)) {
                             if (std::isalpha(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// A board whose files and directories are all read-only: every program stops at the first file it
// must open for writing, with the board's message and beside it a line saying that the file may
// not be written; txdb's reading commands work, exec and repair refuse; nothing changes.
TEST_F(HostileTest, AReadOnlyBoardStopsEveryWriterAndChangesNothing) {
  if (geteuid() == 0 && !CanRunAsNobody()) GTEST_SKIP() << "cannot run a child as " << kNobody;
  const std::string board = FreshBoard();
  const std::string dumps = dir_ / "dumps";
  fs::create_directory(dumps);
  fs::permissions(dumps, fs::perms::all);
  std::vector<std::string> entries = {board};
  for (const auto& entry : fs::recursive_directory_iterator(board)) {
    entries.push_back(entry.path().string());
  }
  for (const std::string& entry : entries) {
    fs::permissions(entry, fs::perms::owner_write | fs::perms::group_write |
                               fs::perms::others_write, fs::perm_options::remove);
  }
  const Snapshot before = TakeSnapshot(board, "");
  const std::string dump = dumps + "/screen.txt";
  const std::string notWritten = ": access denied: it may not be written";
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    int exitStatus;
    std::string said;  // on standard error
  };
  const std::string users = board + "/DB/ALLUSERS";
  const Case cases[] = {
      {"txsetul", {"C:\\BIXFER.CFG"}, 0, "C:\\MAKEWILD.DAT" + notWritten},
      {"txsetdl", {"C:\\BIXFER.CFG"}, 0, "C:\\DB\\ALLUSERS.DAT" + notWritten},
      {"txpostul", {"C:\\BIXFER\\STATUS.LOG"}, 0, "C:\\MAKEWILD.DAT" + notWritten},
      {"txpostdl", {"C:\\BIXFER\\STATUS.LOG"}, 0, "C:\\MAKEWILD.DAT" + notWritten},
      {"txdb", {"info", users}, 0, ""},
      {"txdb", {"check", users}, 0, ""},
      {"txdb", {"records", users}, 0, ""},
      {"txdb", {"keys", users, "1"}, 0, ""},
      {"txdb", {"users", users}, 0, ""},
      {"txdb", {"files", board + "/DB/ALLFILES"}, 0, ""},
      {"txdb", {"exec", users}, 2,
       "txdb: line 1: " + engine::DescribeError(10140) + "; " + users + ".DAT" + notWritten},
      {"txdb", {"repair", users}, 2, "nothing was changed"},
  };
  for (const Case& c : cases) {
    const std::string where = c.program + " " + c.arguments.front();
    fs::remove(dump);
    ProgramResult result = Run(board, c.program, c.arguments, std::string("open\nclose\n"),
                               {{"TX_SCREEN_DUMP", dump}});
    EXPECT_FALSE(result.timedOut) << where;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << where << ": " << result.standardError;
    EXPECT_NE(result.standardError.find(c.said), std::string::npos)
        << where << ": " << result.standardError;
    if (c.program != "txdb") {
      const testing::ScreenDump screen = testing::ReadScreenDump(dump);
      EXPECT_TRUE(screen.Row(20).starts_with("* ERROR * ")) << where << ": " << screen.Row(20);
    }
    EXPECT_EQ(Difference(before, TakeSnapshot(board, "")), "") << where;
  }
}

// A host setting that is set but wrong is said once on standard error, with its name, its value
// and what is wrong; the run goes on as designed: with the default memory, as a local run, with
// the drive not mapped, or with the network start failing as it fails without the setting.
TEST_F(HostileTest, AWrongSettingIsReportedOnceAndTheRunGoesOn) {
  const std::string board = FreshBoard();
  fs::create_directory(board + "/adir");
  std::ofstream(board + "/plain") << "x";
  const std::string db = board + "/DB/ALLUSERS";
  struct Case {
    std::map<std::string, std::string> settings;
    std::string named;    // the setting the warning names
    std::string problem;  // how what it says begins
    std::string program;
    std::vector<std::string> arguments;
    int exitStatus;
  };
  // txsetdl as a local run, or txdb exec under a network type.
  auto local = [](std::map<std::string, std::string> settings, std::string named,
                  std::string problem) {
    return Case{std::move(settings), std::move(named), std::move(problem), "txsetdl",
                {"C:\\BIXFER.CFG"}, 0};
  };
  auto net = [&](const char* type, std::map<std::string, std::string> settings,
                 std::string named, std::string problem, int exitStatus) {
    return Case{std::move(settings), std::move(named), std::move(problem), "txdb",
                {"exec", db, "--net", type, "--station", "1"}, exitStatus};
  };
  const std::string memory = "TX_MEMORY_KB", line = "TX_COM1";
  const std::string notKilobytes = "not a whole number of kilobytes";
  const std::string tooMany = "above the maximum 4194303";
  const Case cases[] = {
      local({{memory, "abc"}}, memory, notKilobytes),
      local({{memory, "-5"}}, memory, notKilobytes),
      local({{memory, ""}}, memory, notKilobytes),
      local({{memory, "12 "}}, memory, notKilobytes),
      local({{memory, "99999999999999999999"}}, memory, tooMany),
      local({{memory, "4194304"}}, memory, tooMany),
      local({{"WCPORTID", "1"}, {line, "/nonexistent/ttyS9"}}, line, "no such device"),
      local({{"WCPORTID", "1"}, {line, board + "/adir"}}, line, "not a terminal device"),
      local({{"WCPORTID", "1"}, {line, board + "/plain"}}, line, "not a terminal device"),
      local({{"WCPORTID", "1"}, {line, "fd:999"}}, line, "descriptor 999 is not open"),
      local({{"WCPORTID", "1"}, {line, "fd:0"}}, line,
            "descriptor 0 is neither a terminal nor a socket"),
      local({{"WCPORTID", "1"}, {line, "fd:x"}}, line, "not fd:K"),
      local({{"WCPORTID", "1"}, {line, "telnet:"}}, line, "not telnet:K"),
      local({{"WCPORTID", "1"}, {line, "telnet:999"}}, line, "descriptor 999 is not open"),
      local({{"TX_DRIVE_D", ""}}, "TX_DRIVE_D", "empty; the drive is not mapped"),
      local({{"TX_DRIVE_D", board + "/plain"}}, "TX_DRIVE_D", "not a directory"),
      local({{"TX_SCREEN_DUMP", ""}}, "TX_SCREEN_DUMP", "empty; no dump is written"),
      local({{"TX_SCREEN_DUMP", board + "/none/screen.txt"}}, "TX_SCREEN_DUMP",
            "cannot be written"),
      local({{"TX_STEP_LOG", ""}}, "TX_STEP_LOG", "empty; no step log is written"),
      local({{"TX_STEP_LOG", board + "/adir"}}, "TX_STEP_LOG", "cannot be written"),
      net("1", {{"TX_NET_CONNECTION", "abc"}}, "TX_NET_CONNECTION",
          "not a number 1..250; no connection", 2),
      net("1", {{"TX_NET_CONNECTION", "0"}}, "TX_NET_CONNECTION",
          "not a number 1..250; no connection", 2),
      net("1", {{"TX_NET_CONNECTION", "3"}, {"TX_NET_MAX_CONNECTIONS", "300"}},
          "TX_NET_MAX_CONNECTIONS", "not a number 0..250; the count 250 is used", 0),
      net("5", {{"TX_NET_SERVICE", "-1"}}, "TX_NET_SERVICE", "not a number 0..249; no service", 2),
      net("3", {{"TX_MACHINE_NAME", "   "}}, "TX_MACHINE_NAME", "blank; no machine name", 2),
  };
  for (const Case& c : cases) {
    const std::string where = c.named + "=\"" + c.settings.at(c.named) + "\"";
    ProgramResult result =
        Run(board, c.program, c.arguments, std::string("open\nclose\n"), c.settings);
    EXPECT_FALSE(result.timedOut) << where;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << where << ": " << result.standardError;
    const std::string warning = "warning: " + where + ": ";
    const size_t at = result.standardError.find(warning);
    ASSERT_NE(at, std::string::npos) << where << ": " << result.standardError;
    EXPECT_EQ(result.standardError.find(warning, at + 1), std::string::npos) << where << ": twice";
    EXPECT_EQ(result.standardError.find(c.problem, at), at + warning.size())
        << result.standardError;
    if (c.program == "txsetdl" && c.named != "TX_SCREEN_DUMP") {
      const testing::ScreenDump screen = testing::ReadScreenDump(board + "/screen.txt");
      EXPECT_FALSE(screen.Row(20).starts_with("* ERROR * ")) << where << ": " << screen.Row(20);
    }
  }
}

// The screen dump is written without waiting: a FIFO nobody reads in its place never holds up
// the end of a program.
TEST_F(HostileTest, AScreenDumpNobodyReadsNeverHoldsUpTheEnd) {
  const std::string board = FreshBoard();
  ASSERT_EQ(mkfifo((board + "/fifo").c_str(), 0666), 0);
  fs::permissions(board + "/fifo", fs::perms::all);  // whoever the program runs as may write it
  ProgramResult result = Run(board, "txsetdl", {"C:\\BIXFER.CFG"}, {},
                             {{"TX_SCREEN_DUMP", board + "/fifo"}});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
}

}  // namespace
}  // namespace tx::bbsdb
