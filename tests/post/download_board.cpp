/*
 * Sets up a sample board with txboard, runs txpostdl on it as a child process and reads back what
 * the run left behind. NewBoard sets board_, from which the other methods build their paths, so it
 * comes first, and a second call turns them all to the new board. A test then changes files and
 * writes a log, calls Run, and looks at the results. Run has the screen dumped to a file named
 * after the node, which Screen reads back for the same node. Database contents come from the
 * separate txdb tool, as text that is parsed here or compared whole.
 */
#include "tests/post/download_board.h"

#include <filesystem>
#include <sstream>

#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "tests/support/binary_file.h"
#include "tests/support/test_text.h"

namespace tx::post {

namespace {

constexpr std::size_t kNodeRecordSize = 238, kCallerName = 15, kCallerNameRoom = 102;

testing::ProgramResult RunTool(const std::string& tool, std::vector<std::string> arguments) {
  testing::ProgramRun run;
  run.program = std::string(TX_BIN_DIR) + "/" + tool;
  run.arguments = std::move(arguments);
  return testing::RunProgram(run);
}

}  // namespace

// The rate overwrites as many blanks as it has characters, so the line stays 50 long and the path
// starts in column 51: "1650" fills columns 20 to 23. That holds for rates of up to 31 characters.
// The tail gives the path the blank that ends it.
std::string LogLine(char direction, const std::string& rate, const std::string& path) {
  std::string line(50, ' ');
  line[0] = direction;
  line.replace(19, rate.size(), rate);
  return line + path + " 0 0 more";
}

// The counter rises before it is used, so SetUp makes "board1" and a further call in the test
// "board2". A failing ASSERT leaves only this function; the calling test goes on.
void DownloadBoard::NewBoard() {
  board_ = dir_ / ("board" + std::to_string(++boards_));
  ASSERT_EQ(RunTool("txboard", {"init", board_}).exitStatus, 0);
  std::filesystem::create_directory(board_ + "/BIXFER");
}

void DownloadBoard::WriteFile(const std::string& name, const std::string& bytes) const {
  testing::WriteBinaryFile(Path(name), bytes);
}

std::string DownloadBoard::ReadFile(const std::string& name) const {
  return testing::ReadBinaryFile(Path(name));
}

void DownloadBoard::WriteLog(const std::vector<std::string>& lines, const std::string& name) const {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  WriteFile("BIXFER/" + name, text);
}

void DownloadBoard::SetMakewildByte(std::size_t offset, uint8_t value) const {
  std::string bytes = ReadFile("MAKEWILD.DAT");
  // at() throws for an offset past the end, so a wrong offset cannot make the file longer.
  bytes.at(offset) = static_cast<char>(value);
  WriteFile("MAKEWILD.DAT", bytes);
}

void DownloadBoard::SetCallerName(int node, const std::string& name) const {
  const std::string text = ReadFile("NODEINFO.DAT");
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // The subspan confines the write to one record: node 1's begins at byte 238, its name at 238 +
  // 15 = 253. The file must already hold a record for the node, as subspan does not check.
  bbsdb::PutText(std::span(bytes).subspan(node * kNodeRecordSize, kNodeRecordSize), kCallerName,
                 kCallerNameRoom, name);
  testing::WriteBinaryFile(Path("NODEINFO.DAT"), bytes);
}

testing::ProgramResult DownloadBoard::Run(const std::string& argument, int node,
                                          std::map<std::string, std::string> extra) const {
  std::map<std::string, std::string> environment = {
      {"TX_DRIVE_C", board_},         {"HOMEPATH", "C:\\"},
      {"WCNODEID", std::to_string(node)}, {"WCPORTID", "A"},
      {"TX_SCREEN_DUMP", dir_ / ("screen" + std::to_string(node) + ".txt")}};
  // Applied last, so an entry of `extra` replaces the default of the same name, as WCPORTID "1"
  // replaces "A".
  for (const auto& [name, value] : extra) environment[name] = value;
  testing::ProgramRun run;
  run.program = std::string(TX_BIN_DIR) + "/txpostdl";
  run.arguments = {argument};
  run.environment.assign(environment.begin(), environment.end());
  run.workingDirectory = board_;
  run.timeoutSeconds = 60;
  return testing::RunProgram(run);
}

testing::ScreenDump DownloadBoard::Screen(int node) const {
  // The file lies beside the boards, not in one, so it shows the node's latest run whichever board
  // that was on.
  return testing::ReadScreenDump(dir_ / ("screen" + std::to_string(node) + ".txt"));
}

Records DownloadBoard::RecordsOf(const std::string& database) const {
  const testing::ProgramResult result = RunTool("txdb", {"records", Path("DB/" + database)});
  EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  Records records;
  std::istringstream lines(result.standardOutput);
  int32_t number = 0;
  std::string hex;
  while (lines >> number >> hex) records[number] = testing::BytesOfHex(hex);
  return records;
}

std::string DownloadBoard::KeysOf(const std::string& database, int indexCount) const {
  std::string keys;
  for (int index = 1; index <= indexCount; ++index) {
    const testing::ProgramResult result =
        RunTool("txdb", {"keys", Path("DB/" + database), std::to_string(index)});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // The heading keeps the indexes apart, so a key that moved from one to another changes the
    // text.
    keys += "index " + std::to_string(index) + "\n" + result.standardOutput;
  }
  return keys;
}

int DownloadBoard::Check(const std::string& database, std::string* report) const {
  const testing::ProgramResult result = RunTool("txdb", {"check", Path("DB/" + database)});
  if (report) *report = result.standardOutput + result.standardError;
  return result.exitStatus;
}

// Compares exactly, case included, so `name` must be spelled as stored. The map is ordered, so of
// several matches the lowest record number is returned.
int32_t DownloadBoard::FileRef(const Records& records, const std::string& name) {
  for (const auto& [number, bytes] : records) {
    if (bbsdb::GetText(bytes, bbsdb::kFileName, bbsdb::kFileNameLength) == name) return number;
  }
  return 0;
}

// Exact in the same way: "ALICE caller" does not find "Alice Caller", even where txpostdl itself
// does.
int32_t DownloadBoard::UserRef(const Records& records, const std::string& name) {
  for (const auto& [number, bytes] : records) {
    if (bbsdb::GetText(bytes, bbsdb::kUserName, bbsdb::kUserNameLength) == name) return number;
  }
  return 0;
}

}  // namespace tx::post
