// txdb's views as a sysop and a script use them: every view in every format on the board's
// databases and files, with a name that holds control bytes and a description with CP437
// letters; the refusals of a database of the wrong layout; one record by name; and the command
// line's mistakes, each told in one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "bbsdb/connection.h"
#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "engine/data_file.h"
#include "frame/board_records.h"
#include "platform/files.h"
#include "tests/engine/file_bytes.h"
#include "tests/support/binary_file.h"
#include "tests/support/test_text.h"
#include "tests/tools/board_databases.h"
#include "tests/tools/damage.h"
#include "tools/output_format.h"
#include "tools/txdb/repair.h"

namespace tx::txdb {
namespace {

namespace fs = std::filesystem;

const std::string kEvilName = "\x1b[2J EVIL CALLER";  // clears a terminal when shown raw
const std::string kEvilFile = "\x1b[2J.LOG";
const std::string kDescription = "caf\x82, \"r\x82sum\x82\"\ttab";  // CP437 82h is é
const std::string kShownDescription = "café, \"résumé\"\\x09tab";

class ViewsTest : public BoardDatabasesTest {
 public:
  void SetUp() override {
    BoardDatabasesTest::SetUp();
    BuildBoardDatabases();
    OpenBoard();
    AddUser(kEvilName, "MEMBER", 7);
    bbsdb::FileRecord file = bbsdb::EmptyFileRecord();
    bbsdb::PutText(file.image, bbsdb::kFileName, bbsdb::kFileNameLength, kEvilFile);
    bbsdb::PutText(file.image, bbsdb::kFileDescription, bbsdb::kFileDescriptionLength,
                   kDescription);
    bbsdb::PutU16(file.image, bbsdb::kFileArea, 2);
    ASSERT_TRUE(bbsdb::AddFileRecord(file));
    CloseBoard();
  }

  std::string Saved(const std::string& name, const std::string& text) {
    std::string path = (dir_.path() / name).string();
    EXPECT_TRUE(testing::WriteBinaryFile(path, std::string_view(text)));
    return path;
  }

  // Runs python3 on `script` with the arguments; its standard output, or a failure.
  std::string Python(const std::string& script, std::vector<std::string> arguments) {
    testing::ProgramRun run;
    run.program = "/usr/bin/python3";
    run.arguments = {"-c", script};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    testing::ProgramResult result = testing::RunProgram(run);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    return result.standardOutput;
  }
};

// A control byte other than the format's own separators (line feeds; tabs in TSV; CR in CSV).
bool HasControlByte(const std::string& text, const std::string& format) {
  const std::string separators = format == "tsv" ? "\n\t" : format == "csv" ? "\n\r" : "\n";
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    if ((byte < 0x20 && separators.find(c) == std::string::npos) || byte == 0x7f) return true;
  }
  return false;
}

// Reads the CSV (with the csv module), the TSV (split and unescaped) and the JSON of one view
// and prints "same" when every row of each holds the same fields as the JSON's objects.
constexpr const char* kCompare = R"(
import csv, json, sys
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))
tsv = [[f.replace('\\t', '\t').replace('\\n', '\n').replace('\\r', '\r').replace('\\\\', '\\')
        for f in line.split('\t')] for line in open(sys.argv[2], encoding='utf-8').read().splitlines()]
objects = json.load(open(sys.argv[3], encoding='utf-8'))
if isinstance(objects, dict): objects = [objects]
expected = [['' if v is None else str(v) for v in o.values()] for o in objects]
header = list(objects[0].keys()) if objects else rows[0]
ok = rows[0] == header and tsv[0] == header and rows[1:] == expected and tsv[1:] == expected
print('same' if ok else 'differ: %r\n%r\n%r' % (rows[:3], tsv[:3], expected[:3]))
)";

TEST_F(ViewsTest, EachViewInEachFormatShowsTheSameFieldsAndNoControlByte) {
  const std::string name = tools::RecordText(kEvilName), file = tools::RecordText(kEvilFile);
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> shown;  // texts the columns form holds
  };
  const std::vector<Case> cases = {
      {{"users", Users()}, {name}},
      {{"files", Files()}, {file, kShownDescription}},
      {{"user", Users(), "\x1b[2j evil caller"}, {name}},  // another case: the board's key
      {{"file", Files(), kEvilFile}, {file, kShownDescription}},
      {{"check", Files()}, {"no damage found"}},
  };
  for (const Case& c : cases) {
    const std::string what = c.command[0];
    std::map<std::string, std::string> outputs;
    for (const char* format : {"columns", "csv", "tsv", "json"}) {
      std::vector<std::string> arguments = c.command;
      arguments.push_back(std::string("--format=") + format);
      testing::ProgramResult result = Txdb(arguments);
      EXPECT_EQ(result.exitStatus, 0) << what << " " << format << ": " << result.standardError;
      EXPECT_FALSE(HasControlByte(result.standardOutput, format))
          << what << " " << format << ":\n" << result.standardOutput;
      outputs[format] = result.standardOutput;
    }
    for (const std::string& text : c.shown) {
      EXPECT_NE(outputs["columns"].find(text), std::string::npos) << what << ": " << text << "\n"
                                                                  << outputs["columns"];
    }
    if (what == "check") {
      EXPECT_EQ(outputs["json"], "[]\n");
      continue;
    }
    EXPECT_EQ(Python(kCompare, {Saved("v.csv", outputs["csv"]), Saved("v.tsv", outputs["tsv"]),
                                Saved("v.json", outputs["json"])}),
              "same\n")
        << what;
  }
  // info's JSON is one object with every index; its CSV and TSV a row per section.
  testing::ProgramResult info = Txdb({"info", Files(), "--format", "json"});
  EXPECT_EQ(Python("import json,sys; d=json.load(open(sys.argv[1])); print(len(d['indexes']), "
                   "d['recordLength'])",
                   {Saved("info.json", info.standardOutput)}),
            "6 297\n");
  testing::ProgramResult csv = Txdb({"info", Files(), "--format", "csv"});
  EXPECT_EQ(Python("import csv,sys; r=list(csv.reader(open(sys.argv[1]))); print(len(r), r[1][0])",
                   {Saved("info.csv", csv.standardOutput)}),
            "8 data\n");
}

TEST_F(ViewsTest, ColumnsStayPutAtSevenDigitRecordNumbers) {
  testing::ProgramResult users = Txdb({"users", Users()});
  std::vector<std::string> lines = testing::LinesOf(users.standardOutput);
  ASSERT_GT(lines.size(), 2u);
  // Record numbers take ten places; the name starts at the same column on every line.
  for (const std::string& line : lines) EXPECT_EQ(line.substr(10, 2), "  ") << line;
  EXPECT_EQ(lines[0].substr(0, 12), "         n  ");
}

TEST_F(ViewsTest, ViewsRefuseADatabaseOfTheOtherLayoutInOneLine) {
  StartBoard();
  engine::RecordFile* f = nullptr;
  engine::KeyInfoTable keys{{{4, 0}}};
  engine::CreateFileSet(f, DatabaseName("OTHER"), 40, 1, keys);
  engine::CloseFileSet(f);
  CloseBoard();
  const std::string other = DatabaseName("OTHER");
  struct Case {
    std::vector<std::string> command;
    const char* said;
  };
  const std::vector<Case> cases = {
      {{"users", Files()}, "not ALLUSERS but the layout of ALLFILES (record length 297, 6 indexes"},
      {{"files", Users()}, "not ALLFILES but the layout of ALLUSERS (record length 910, 4 indexes"},
      {{"user", Files(), "SYSOP"}, "not ALLUSERS but the layout of ALLFILES"},
      {{"file", Users(), "A.ZIP"}, "not ALLFILES but the layout of ALLUSERS"},
      {{"users", other}, "not ALLUSERS but a database of neither board layout (record length 40, "
                         "1 index: 4u)"},
  };
  for (const Case& c : cases) {
    testing::ProgramResult result = Txdb(c.command);
    EXPECT_EQ(result.exitStatus, 2) << c.said;
    EXPECT_EQ(result.standardOutput, "") << c.said;
    EXPECT_NE(result.standardError.find(c.said), std::string::npos) << result.standardError;
    EXPECT_EQ(testing::LinesOf(result.standardError).size(), 1u) << result.standardError;
  }
}

TEST_F(ViewsTest, OneRecordByNameWithEveryField) {
  testing::ProgramResult user = Txdb({"user", Users(), UserName(8)});
  EXPECT_EQ(user.exitStatus, 0) << user.standardError;
  for (const std::string& line :
       {"n               " + std::to_string(UserNumber(8)), "name            " + UserName(8),
        std::string("tail_entries    10")}) {
    EXPECT_NE(user.standardOutput.find(line), std::string::npos) << line << "\n"
                                                                << user.standardOutput;
  }
  testing::ProgramResult file = Txdb({"file", Files(), FileName(6), "--format", "json"});
  EXPECT_EQ(file.exitStatus, 0) << file.standardError;
  for (const std::string& field :
       {std::string("\"area\":1"), std::string("\"keywords\":\"KW6 KW6\""),
        std::string("\"attach_length\":600"), std::string("\"file_date\":\"1982-02-26\""),
        std::string("\"file_time\":\"00:03:42\"")}) {
    EXPECT_NE(file.standardOutput.find(field), std::string::npos) << field << "\n"
                                                                 << file.standardOutput;
  }
  for (const std::vector<std::string>& missing :
       {std::vector<std::string>{"user", Users(), "NOBODY HERE"}, {"file", Files(), "NONE.ZIP"}}) {
    testing::ProgramResult result = Txdb(missing);
    EXPECT_EQ(result.exitStatus, 1) << missing[0];
    EXPECT_NE(result.standardError.find("no " + missing[0] + " named '" + missing[2] + "'"),
              std::string::npos) << result.standardError;
  }
}

// The board's own files, written here byte by byte, read back field by field.
TEST_F(ViewsTest, BoardFileViewsShowWhatTheFilesHold) {
  fs::create_directories(dir_.path() / "FILES" / "A");
  std::vector<uint8_t> node(frame::kNodeInfoRecordSize * 2, 0);
  frame::PutText(node, frame::kNodeInfoRecordSize + 15, 102, "Sysop\x07");
  PutI32(node, frame::kNodeInfoRecordSize + 118, 100);
  frame::PutU16(node, frame::kNodeInfoRecordSize + 134, 59);  // 1 March 1900
  PutI32(node, frame::kNodeInfoRecordSize + 136, 3661);
  std::vector<uint8_t> areas(frame::kFileAreaRecordSize * 2, 0);
  frame::PutText(areas, 0, 30, "General");
  frame::PutText(areas, 31, 67, "C:\\FILES\\A\\");
  frame::PutText(areas, frame::kFileAreaRecordSize, 30, "Gone");
  frame::PutText(areas, frame::kFileAreaRecordSize + 31, 67, "C:\\FILES\\GONE\\");
  std::vector<uint8_t> level(frame::kSecLevelRecordSize, 0);
  frame::PutText(level, 0, 155, "MEMBER");
  level[157] = 0x0E;  // areas 1, 2, 3
  level[158] = 0x01;  // area 8
  level[283] = 0x04;  // area 2
  std::vector<uint8_t> makewild(frame::kMakewildRecordSize, 0);
  frame::PutText(makewild, 95, 67, "C:\\DB\\");
  makewild[380] = 2;
  frame::PutU16(makewild, 801, 12);
  frame::PutU16(makewild, 803, 10);
  ASSERT_TRUE(testing::WriteBinaryFile((dir_.path() / "NODEINFO.DAT").string(), node));
  ASSERT_TRUE(testing::WriteBinaryFile((dir_.path() / "FILEAREA.DAT").string(), areas));
  ASSERT_TRUE(testing::WriteBinaryFile((dir_.path() / "SECLEVEL.DAT").string(), level));
  ASSERT_TRUE(testing::WriteBinaryFile((dir_.path() / "MAKEWILD.DAT").string(), makewild));
  struct Case {
    const char* command;
    const char* file;
    std::vector<std::string> csv;  // the lines of --format csv
  };
  const std::string host = dir_.path().string();
  const std::vector<Case> cases = {
      {"nodeinfo", "C:\\NODEINFO.DAT",
       {"node,caller,rate,mark_day,mark_seconds,mark_date,mark_time", "0,,0,0,0,1900-01-01,00:00:00",
        "1,Sysop\\x07,100,59,3661,1900-03-01,01:01:01"}},
      {"filearea", "C:\\FILEAREA.DAT",
       {"area,name,path,host_path,exists,extra_path_1,extra_path_2,extra_path_3",
        "1,General,C:\\FILES\\A\\," + host + "/FILES/A/,yes,,,",
        "2,Gone,C:\\FILES\\GONE\\," + host + "/FILES/GONE/,no,,,"}},
      {"seclevel", "C:\\SECLEVEL.DAT",
       {"record,level,access_areas,upload_areas", "0,MEMBER,1-3 8,2"}},
      {"makewild", "C:\\MAKEWILD.DAT",
       {"file_db_path,user_db_path,node_info_path,network_type,open_mode,default_node,"
        "area_count,user_tail_count,default_com_port",
        "C:\\DB\\,,,2,0,0,12,10,0"}},
  };
  for (const Case& c : cases) {
    testing::ProgramRun run;
    run.program = std::string(TX_BIN_DIR) + "/txdb";
    run.arguments = {c.command, c.file, "--format", "csv"};
    run.environment = {{"TX_DRIVE_C", host}};
    testing::ProgramResult result = testing::RunProgram(run);
    EXPECT_EQ(result.exitStatus, 0) << c.command << ": " << result.standardError;
    std::string text = result.standardOutput;
    std::erase(text, '\r');
    EXPECT_EQ(testing::LinesOf(text), c.csv) << c.command;
  }
}

// Mistakes on the command line: one line on standard error, with the nearest command or option,
// and exit 2; options go before or after the operands, with their value after a blank or "=".
TEST_F(ViewsTest, CommandLineMistakesGetOneLineAndAHint) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    const char* said;  // on standard error; empty: nothing
  };
  const std::vector<Case> cases = {
      {{"chek", Users()}, 2, "unknown command 'chek'; did you mean check?"},
      {{"repiar", Users()}, 2, "did you mean repair?"},
      {{"check", "--frmat", "csv", Users()}, 2, "unknown option --frmat; did you mean --format?"},
      {{"check", Users(), "--format", "xml"}, 2, "--format takes columns, csv, tsv or json"},
      {{"check", Users(), "--wait=soon"}, 2, "--wait takes a number of seconds, not 'soon'"},
      {{"keys", Users()}, 2, "keys: missing INDEX (txdb keys DB INDEX [--wait SECONDS])"},
      {{"info", Users(), Files()}, 2, "info: too many: '"},
      {{"check", "-f", Users()}, 2, "unknown option -f"},
      {{"repair", "--dry-run", "--files", Files()}, 0, ""},
      {{"check", "--wait=5", Users()}, 0, ""},
      {{"check", Users(), "--format=json", "--wait", "3"}, 0, ""},
  };
  for (const Case& c : cases) {
    const std::string what = c.arguments[0] + " " + c.said;
    testing::ProgramResult result = Txdb(c.arguments);
    EXPECT_EQ(result.exitStatus, c.status) << what << ": " << result.standardError;
    if (c.status == 2) {
      EXPECT_NE(result.standardError.find(c.said), std::string::npos) << result.standardError;
      EXPECT_EQ(testing::LinesOf(result.standardError).size(), 1u) << result.standardError;
    } else {
      EXPECT_EQ(result.standardError, "") << what;
    }
  }
}

// A flipped byte in an index header keeps the database from opening: check names it as damage
// (status 1) and points at the repair that mends it; counts are singular where they are one.
TEST_F(ViewsTest, CheckCountsDamagedHeadersAsDamage) {
  std::vector<uint8_t> ix = engine::FileBytes(Files() + ".IX");
  ix[12] ^= 0x40;  // the page size
  ASSERT_TRUE(testing::WriteBinaryFile(Files() + ".IX", ix));
  testing::ProgramResult check = Txdb({"check", Files()});
  EXPECT_EQ(check.exitStatus, 1) << check.standardError;
  EXPECT_NE(check.standardOutput.find("headers cannot be read as they stand: 10120"),
            std::string::npos) << check.standardOutput;
  EXPECT_NE(check.standardOutput.find("1 fault; txdb repair " + Files() + " --files rebuilds"),
            std::string::npos) << check.standardOutput;
  testing::ProgramResult json = Txdb({"check", Files(), "--format", "json"});
  EXPECT_EQ(json.exitStatus, 1);
  EXPECT_NE(json.standardOutput.find("\"kind\":\"header\""), std::string::npos)
      << json.standardOutput;
}

// A child pointer into its own path or onto a shared page: a walk in key order could go on for
// ever. The board's views end, saying why, however the tree loops.
TEST_F(ViewsTest, ViewsOfATreeThatLoopsEnd) {
  KeepGoodCopy();
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    for (const std::string& database : {Users(), Files()}) {
      PutGoodCopyBack();
      testing::Bytes dat = engine::FileBytes(database + ".DAT");
      testing::Bytes ix = engine::FileBytes(database + ".IX");
      std::mt19937 rng(seed);
      testing::DamageChildLoop(testing::ReadDamageLayout(dat, ix), rng, ix);
      ASSERT_TRUE(testing::WriteBinaryFile(database + ".IX", ix));
      testing::ProgramResult result = Txdb({database == Users() ? "users" : "files", database});
      const std::string what = database + " seed " + std::to_string(seed);
      EXPECT_FALSE(result.timedOut) << what;
      EXPECT_EQ(result.signal, 0) << what;
      EXPECT_TRUE(result.exitStatus == 0 || !result.standardError.empty()) << what;
    }
  }
}

struct TerminalRun {
  std::string standardOutput;  // a pipe
  std::string terminal;        // standard error, a pseudo-terminal
  int exitStatus = -1;
};

// txdb with its standard error on a pseudo-terminal, as when a sysop runs it at the console.
TerminalRun RunOnTerminal(const std::vector<std::string>& arguments) {
  TerminalRun run;
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  EXPECT_GE(master, 0);
  EXPECT_EQ(grantpt(master), 0);
  EXPECT_EQ(unlockpt(master), 0);
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  const std::string slaveName = ptsname(master);
  pid_t child = fork();
  if (child == 0) {
    int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    dup2(slave, 2);
    dup2(out[1], 1);
    close(out[0]);
    close(master);
    std::vector<char*> argv;
    std::string program = std::string(TX_BIN_DIR) + "/txdb";
    argv.push_back(program.data());
    std::vector<std::string> words = arguments;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  // Both are read as the child writes, so that neither fills up and stops it; the terminal
  // reads as EIO once the child has ended and its last bytes are read.
  char buffer[4096];
  bool outputOpen = true, terminalOpen = true;
  while (outputOpen || terminalOpen) {
    pollfd fds[2] = {{out[0], POLLIN, 0}, {master, POLLIN, 0}};
    poll(fds, 2, -1);
    if (outputOpen && fds[0].revents != 0) {
      ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n > 0) run.standardOutput.append(buffer, static_cast<size_t>(n));
      outputOpen = n > 0;
    }
    if (terminalOpen && fds[1].revents != 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) run.terminal.append(buffer, static_cast<size_t>(n));
      terminalOpen = n > 0;
    }
    if (!outputOpen) fds[0].fd = -1;
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(master);
  return run;
}

// Long work shows how far it is on a terminal, on one line that it clears at the end; through
// a pipe nothing of it is written, and standard output is the report alone either way.
TEST_F(ViewsTest, ProgressIsShownOnATerminalAndNeverThroughAPipe) {
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> steps;
  };
  const std::vector<Case> cases = {
      {{"check", Files()}, {"checking the tree of every index", "reading the records 0 of ",
                            "walking index 6 0 of "}},
      {{"repair", Users(), "--dry-run"}, {"reading the records 0 of "}},
      {{"repair", Files()}, {"reading the records", "building the new index, entries 0 of ",
                             "writing " + Files() + ".IX, bytes"}},
  };
  for (const Case& c : cases) {
    const std::string what = c.command[0] + " " + c.command.back();
    TerminalRun terminal = RunOnTerminal(c.command);
    EXPECT_EQ(terminal.exitStatus, 0) << what << ": " << terminal.terminal;
    for (const std::string& step : c.steps) {
      EXPECT_NE(terminal.terminal.find("\r" + step), std::string::npos)
          << what << ": " << step << "\n" << terminal.terminal;
    }
    EXPECT_TRUE(terminal.terminal.ends_with("\r\x1b[K")) << what << ": the line stays";
    EXPECT_EQ(terminal.standardOutput.find('\r'), std::string::npos) << what;
    testing::ProgramResult piped = Txdb(c.command);
    EXPECT_EQ(piped.exitStatus, 0) << what;
    EXPECT_EQ(piped.standardError, "") << what;
    EXPECT_EQ(piped.standardOutput.find('\r'), std::string::npos) << what;
  }
}

// Before it writes anything the repair says how much it will write beside the database; when
// the file system (as the seam answers for it) lacks that room it refuses, changing nothing.
TEST_F(ViewsTest, RepairRefusesWhenTheFileSystemLacksRoom) {
  const std::vector<uint8_t> data = engine::FileBytes(Files() + ".DAT");
  const std::vector<uint8_t> index = engine::FileBytes(Files() + ".IX");
  static int64_t freeBytes = 0;
  platform::SetFaultHook({[](void*, platform::FileCall call, platform::FileHandle) {
                            platform::FaultAnswer answer;
                            if (call == platform::FileCall::Query) answer.freeSpace = freeBytes;
                            return answer;
                          },
                          nullptr});
  for (int64_t free : {int64_t{0}, int64_t{200000}, int64_t{1} << 40}) {
    freeBytes = free;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = Repair(Files(), {});
    std::string output = ::testing::internal::GetCapturedStdout();
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("the repair writes beside the database copies of its files ("),
              std::string::npos) << output;
    if (free < (int64_t{1} << 40)) {
      EXPECT_EQ(status, 2) << free;
      EXPECT_NE(errors.find("has " + std::to_string((free + 1023) / 1024) +
                            " KB free, the repair needs up to"),
                std::string::npos) << errors;
      EXPECT_NE(errors.find("nothing was changed"), std::string::npos) << errors;
      EXPECT_TRUE(engine::FileBytes(Files() + ".DAT") == data);
      EXPECT_TRUE(engine::FileBytes(Files() + ".IX") == index);
      EXPECT_FALSE(fs::exists(Files() + ".DAT.BAK1"));
    } else {
      EXPECT_EQ(status, 0) << errors;
      EXPECT_TRUE(fs::exists(Files() + ".DAT.BAK1"));
    }
  }
  platform::ClearFaults();
}

}  // namespace
}  // namespace tx::txdb
