#include "tests/post/upload_board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "bbsdb/record_fields.h"
#include "frame/board_records.h"
#include "frame/record_fields.h"
#include "tests/support/binary_file.h"

namespace tx::post {

namespace fs = std::filesystem;
using testing::ReadBinaryFile;
using testing::WriteBinaryFile;

namespace {

std::string Hex(std::string_view bytes) {
  std::string hex;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    hex += digits;
  }
  return hex;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string StatusLine(char direction, const std::string& path) {
  std::string line(50, ' ');
  line[0] = direction;
  line.replace(19, 4, "1650");
  return line + path + " 0 0 0";
}

std::string Upload(const std::string& name) { return StatusLine('H', "C:\\BIXFER\\UP\\" + name); }

void UploadBoardTest::SetUp() {
  fs::remove_all(board_);
  testing::ProgramRun init;
  init.program = std::string(TX_BIN_DIR) + "/txboard";
  init.arguments = {"init", board_};
  ASSERT_EQ(testing::RunProgram(init).exitStatus, 0);
  for (int node : {1, 2}) WriteUploadArea(node, std::string("\x03\x00", 2));
  for (int node = 0; node <= 3; ++node) {
    WriteBinaryFile(BoardPath("ACTIVITY.00" + std::to_string(node)), "");
  }
  fs::create_directories(BoardPath("BIXFER"));
}

void UploadBoardTest::PutUpload(const std::string& name, size_t size, const std::string& stamp) {
  const std::string path = BoardPath("FILES/UPLOADS/" + name);
  ASSERT_TRUE(WriteBinaryFile(path, std::string(size, 'u')));
  if (!stamp.empty()) {
    ASSERT_EQ(std::system(("touch -d '" + stamp + "' '" + path + "'").c_str()), 0);
  }
}

void UploadBoardTest::WriteUploadArea(int node, const std::string& bytes) {
  WriteBinaryFile(BoardPath("TARNX.00" + std::to_string(node)), bytes);
}

void UploadBoardTest::WriteStatusLog(const std::vector<std::string>& lines,
                                     const std::string& name) {
  std::string log;
  for (const std::string& line : lines) log += line + "\r\n";
  WriteBinaryFile(BoardPath("BIXFER/" + name), log);
}

void UploadBoardTest::SetTimeMark(int node, uint16_t day, uint32_t seconds) {
  std::string bytes = ReadBinaryFile(BoardPath("NODEINFO.DAT"));
  std::vector<uint8_t> record(bytes.begin(), bytes.end());
  const size_t at = static_cast<size_t>(node) * frame::kNodeInfoRecordSize;
  bbsdb::PutU16(record, at + 134, day);
  frame::PutU32(record, at + 136, seconds);
  WriteBinaryFile(BoardPath("NODEINFO.DAT"), record);
}

std::pair<uint16_t, uint32_t> UploadBoardTest::TimeMark(int node) const {
  const std::string bytes = ReadBinaryFile(BoardPath("NODEINFO.DAT"));
  const std::vector<uint8_t> record(bytes.begin(), bytes.end());
  const size_t at = static_cast<size_t>(node) * frame::kNodeInfoRecordSize;
  return {bbsdb::GetU16(record, at + 134), frame::GetU32(record, at + 136)};
}

void UploadBoardTest::WriteScript(const std::string& name, const std::string& text) {
  ASSERT_TRUE(WriteBinaryFile(BoardPath(name), text));
  fs::permissions(BoardPath(name), fs::perms(0755));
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
                     {"TX_SCREEN_DUMP", dump_},
                     {"PATH", "/nowhere"}};
  for (const auto& [name, value] : extra) {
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

std::string UploadBoardTest::Txdb(const std::vector<std::string>& arguments, int* status,
                                  const std::string& input) const {
  testing::ProgramRun run;
  run.program = std::string(TX_BIN_DIR) + "/txdb";
  run.arguments = arguments;
  if (!input.empty()) run.standardInput = input;
  const testing::ProgramResult result = testing::RunProgram(run);
  if (status != nullptr) *status = result.exitStatus;
  return result.standardOutput;
}

bbsdb::FileRecord UploadBoardTest::StoredFile(const std::string& name, int32_t& number) const {
  const std::string key = Hex(bbsdb::FileNameKey(name));
  number = 0;
  for (const std::string& line : Lines(Txdb({"keys", BoardPath("DB/ALLFILES"), "1"}))) {
    if (line.substr(line.find(' ') + 1) == key) number = std::stoi(line);
  }
  if (number == 0) return {};
  const std::string answer = Txdb({"exec", BoardPath("DB/ALLFILES")}, nullptr,
                                  "open\ngetvar " + std::to_string(number) + "\nclose\n");
  const std::vector<std::string> lines = Lines(answer);
  if (lines.size() < 2 || lines[1].rfind("ok ", 0) != 0) return {};
  return {FromHex(lines[1].substr(3))};
}

std::vector<std::string> UploadBoardTest::KeysOf(int32_t number) const {
  std::vector<std::string> keys;
  for (int index = 1; index <= bbsdb::kFileIndexCount; ++index) {
    for (const std::string& line :
         Lines(Txdb({"keys", BoardPath("DB/ALLFILES"), std::to_string(index)}))) {
      if (std::stoi(line) == number) {
        keys.push_back(std::to_string(index) + " " + line.substr(line.find(' ') + 1));
      }
    }
  }
  return keys;
}

std::vector<std::string> ExpectedKeys(const bbsdb::FileRecord& record) {
  std::vector<std::string> keys;
  for (int index = 1; index <= 5; ++index) {
    const bbsdb::Key key = bbsdb::FileKey(record, index);
    if (!key.empty()) keys.push_back(std::to_string(index) + " " + Hex(key));
  }
  return keys;
}

void UploadBoardTest::ExpectDatabasesClean() const {
  for (const char* database : {"DB/ALLFILES", "DB/ALLUSERS"}) {
    int status = -1;
    const std::string report = Txdb({"check", BoardPath(database)}, &status);
    EXPECT_EQ(status, 0) << database << ": " << report;
  }
}

UploadFigures UploadBoardTest::Figures(const std::string& caller) const {
  for (const std::string& line : Lines(Txdb({"users", BoardPath("DB/ALLUSERS")}))) {
    if (line.find("  " + caller + " ") == std::string::npos) continue;
    std::istringstream tail(line.substr(line.find(caller) + caller.size()));
    std::string level;
    UploadFigures figures;
    tail >> level >> figures.uploads >> figures.uploadKb;
    return figures;
  }
  return {};
}

std::vector<std::string> UploadBoardTest::ActivityLines(int node) const {
  std::vector<std::string> lines;
  for (std::string line : Lines(ReadBinaryFile(BoardPath("ACTIVITY.00" + std::to_string(node))))) {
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
