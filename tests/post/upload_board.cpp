/*
 * Sets up a board directory for upload tests, describes a txpostul run against it, and reads back
 * what is on disk afterwards. A test starts with NewUploadBoard and then adds uploads, time marks
 * and scripts. TxpostulRun starts nothing itself: it hands back a ProgramRun for the caller to
 * launch. The helpers share state through the board's files, and the readers fetch them again on
 * each call, so results taken before a run do not change with it.
 */
#include "tests/post/upload_board.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "frame/board_records.h"
#include "frame/record_fields.h"
#include "tests/support/binary_file.h"
#include "tests/support/test_text.h"

namespace tx::post {

namespace fs = std::filesystem;

namespace {

size_t NodeOffset(int node) { return static_cast<size_t>(node) * frame::kNodeInfoRecordSize; }

}  // namespace

std::string StatusLine(char direction, const std::string& path) {
  return LogLine(direction, "1650", path);
}

std::string Description(const bbsdb::FileRecord& record) {
  return bbsdb::GetText(record.image, bbsdb::kFileDescription, bbsdb::kFileDescriptionLength);
}

std::string Upload(const std::string& name) { return StatusLine('H', "C:\\BIXFER\\UP\\" + name); }

void UploadBoardTest::NewUploadBoard() {
  NewBoard();
  // The explicit length keeps the zero byte; built from the bare literal, the string would end
  // after one byte.
  for (int node : {1, 2}) WriteUploadArea(node, std::string("\x03\x00", 2));
  for (int node = 0; node <= 3; ++node) WriteFile("ACTIVITY.00" + std::to_string(node), "");
}

// The content is filler, so only name, size and modification time tell uploads apart. An empty
// stamp keeps the time of writing. A failed ASSERT leaves this helper only, and the calling test
// carries on.
void UploadBoardTest::PutUpload(const std::string& name, size_t size, const std::string& stamp) {
  const std::string path = Path("FILES/UPLOADS/" + name);
  ASSERT_TRUE(testing::WriteBinaryFile(path, std::string(size, 'u')));
  if (!stamp.empty()) {
    ASSERT_EQ(std::system(("touch -d '" + stamp + "' '" + path + "'").c_str()), 0);
  }
}

void UploadBoardTest::WriteUploadArea(int node, const std::string& bytes) {
  WriteFile("TARNX.00" + std::to_string(node), bytes);
}

// Patches the whole file in memory and writes it back, so the other nodes' bytes survive. The day
// takes bytes 134 and 135 of the node's record and the seconds bytes 136 to 139; NODEINFO.DAT must
// already hold that record.
void UploadBoardTest::SetTimeMark(int node, uint16_t day, uint32_t seconds) {
  const std::string bytes = ReadFile("NODEINFO.DAT");
  std::vector<uint8_t> record(bytes.begin(), bytes.end());
  frame::PutU16(record, NodeOffset(node) + 134, day);
  frame::PutU32(record, NodeOffset(node) + 136, seconds);
  testing::WriteBinaryFile(Path("NODEINFO.DAT"), record);
}

std::pair<uint16_t, uint32_t> UploadBoardTest::TimeMark(int node) const {
  const std::string bytes = ReadFile("NODEINFO.DAT");
  const std::vector<uint8_t> record(bytes.begin(), bytes.end());
  return {frame::GetU16(record, NodeOffset(node) + 134),
          frame::GetU32(record, NodeOffset(node) + 136)};
}

// The execute bits let a run start the script by name when it lies in TOOLS, the sole directory on
// the PATH that TxpostulRun sets.
void UploadBoardTest::WriteScript(const std::string& name, const std::string& text) {
  fs::create_directories(fs::path(Path(name)).parent_path());
  WriteFile(name, text);
  fs::permissions(Path(name), fs::perms(0755));
}

testing::ProgramRun UploadBoardTest::TxpostulRun(
    int node, std::vector<std::pair<std::string, std::string>> extra,
    const std::string& log) const {
  testing::ProgramRun run;
  run.program = std::string(TX_BIN_DIR) + "/txpostul";
  run.arguments = {"C:\\BIXFER\\" + log};
  run.environment = {{"TX_DRIVE_C", board_},
                     {"HOMEPATH", "C:\\"},
                     {"WCNODEID", std::to_string(node)},
                     {"TX_SCREEN_DUMP", dir_ / ("screen" + std::to_string(node) + ".txt")},
                     {"PATH", Path("TOOLS")}};
  for (const auto& [name, value] : extra) {
    // An extra variable replaces the default of the same name, so each name occurs once and the
    // last value given wins. Overriding WCNODEID leaves the screen dump named after the node
    // argument.
    auto same = std::find_if(run.environment.begin(), run.environment.end(),
                             [&](const auto& variable) { return variable.first == name; });
    if (same == run.environment.end()) {
      run.environment.emplace_back(name, value);
    } else {
      same->second = value;
    }
  }
  run.workingDirectory = board_;
  return run;
}

// A number of 0 means the name was not found, and the record returned is then empty; check it
// before using the record.
bbsdb::FileRecord UploadBoardTest::StoredFile(const std::string& name, int32_t& number) const {
  Records records = RecordsOf("ALLFILES");
  number = FileRef(records, name);
  if (number == 0) return {};
  return {records[number]};
}

std::vector<std::string> UploadBoardTest::KeysOfRecord(int32_t number) const {
  std::vector<std::string> keys;
  std::string index;
  // Each "index" heading applies to the lines below it. For record 7, "index 2" followed by "7
  // 4142" yields "2 4142", the form ExpectedKeys builds.
  for (const std::string& line : testing::LinesOf(KeysOf("ALLFILES", bbsdb::kFileIndexCount))) {
    if (line.rfind("index ", 0) == 0) {
      index = line.substr(6);
    } else if (std::stoi(line) == number) {
      keys.push_back(index + " " + line.substr(line.find(' ') + 1));
    }
  }
  return keys;
}

std::vector<std::string> ExpectedKeys(const bbsdb::FileRecord& record) {
  std::vector<std::string> keys;
  for (int index = 1; index <= 5; ++index) {
    const bbsdb::Key key = bbsdb::FileKey(record, index);
    // A record has no entry under an index whose key is empty, so none is expected.
    if (!key.empty()) keys.push_back(std::to_string(index) + " " + testing::HexOf(key));
  }
  return keys;
}

std::string UploadBoardTest::FileListing() const {
  testing::ProgramRun run;
  run.program = std::string(TX_BIN_DIR) + "/txdb";
  run.arguments = {"files", Path("DB/ALLFILES")};
  return testing::RunProgram(run).standardOutput;
}

void UploadBoardTest::ExpectDatabasesClean() const {
  for (const char* database : {"ALLFILES", "ALLUSERS"}) {
    std::string report;
    EXPECT_EQ(Check(database, &report), 0) << database << ": " << report;
  }
}

UploadFigures UploadBoardTest::Figures(const std::string& caller) const {
  Records records = RecordsOf("ALLUSERS");
  const int32_t number = UserRef(records, caller);
  if (number == 0) return {};
  const std::vector<uint8_t>& user = records[number];
  return {bbsdb::GetU16(user, bbsdb::kUserUploadCount),
          bbsdb::GetI32(user, bbsdb::kUserUploadKb)};
}

std::vector<std::string> UploadBoardTest::ActivityLines(int node) const {
  std::vector<std::string> lines;
  for (std::string line : testing::LinesOf(ReadFile("ACTIVITY.00" + std::to_string(node)))) {
    // A line without its carriage return fails the test but is still returned, so later
    // comparisons see every line.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    } else {
      ADD_FAILURE() << "a line without its carriage return: " << line;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace tx::post
