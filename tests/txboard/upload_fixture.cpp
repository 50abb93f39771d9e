/*
 * Sets up a board with separate work and scan directories, starts txboard upload on it as a child
 * process, and reads back the log and the database. UploadRun describes a run that Upload then
 * carries out, while a test may also change the description first. The checks afterwards work from
 * dumps: records are listed by name, index keys by record number, and ExpectRecordsKeyed joins the
 * two through that number.
 */
#include "tests/txboard/upload_fixture.h"

#include <cstdlib>
#include <filesystem>

#include "bbsdb/record_fields.h"
#include "tests/support/binary_file.h"
#include "tests/support/test_text.h"

namespace tx::txboard {

namespace fs = std::filesystem;

void PutFile(const std::string& path, const std::string& bytes, const std::string& stamp) {
  // A failed assertion here returns from PutFile alone; the calling test is marked as failed but
  // carries on.
  ASSERT_TRUE(testing::WriteBinaryFile(path, bytes));
  if (!stamp.empty()) {
    // The path and stamp go to the shell in single quotes, so neither may contain one.
    ASSERT_EQ(std::system(("touch -d '" + stamp + "' '" + path + "'").c_str()), 0);
  }
}

void MassUploadTest::SetUp() {
  NewUploadBoard();
  work_ = dir_ / "work";
  scanDirectory_ = dir_ / "scan";
  fs::create_directories(work_);
  fs::create_directories(scanDirectory_);
}

testing::ProgramRun MassUploadTest::UploadRun(
    int area, std::vector<std::string> more,
    std::vector<std::pair<std::string, std::string>> extra) const {
  testing::ProgramRun run;
  run.program = std::string(TX_BIN_DIR) + "/txboard";
  run.arguments = {"upload", board_, std::to_string(area)};
  run.arguments.insert(run.arguments.end(), more.begin(), more.end());
  run.environment = {{"TX_DRIVE_C", board_}, {"PATH", scanDirectory_}};
  run.environment.insert(run.environment.end(), extra.begin(), extra.end());
  run.workingDirectory = work_;
  run.timeoutSeconds = 300;
  return run;
}

testing::ProgramResult MassUploadTest::Upload(int area, std::vector<std::string> more) const {
  return testing::RunProgram(UploadRun(area, std::move(more)));
}

void MassUploadTest::ScanBatchMarking(const std::string& suffix) {
  const std::string path = scanDirectory_ + "/SCANFILE.BAT";
  // The script creates its marker in the current directory, which is the run's working directory,
  // and only when its first argument ends in the suffix.
  PutFile(path, "case \"$1\" in *" + suffix + ") : > SCANFILE.BAD;; esac\n");
  fs::permissions(path, fs::perms(0755));
}

std::vector<std::string> MassUploadTest::LogLines() const {
  return testing::LinesOf(testing::ReadBinaryFile(work_ + "/TXUPLOAD.LOG"));
}

std::map<std::string, std::pair<int32_t, bbsdb::FileRecord>> MassUploadTest::FileRecords() const {
  std::map<std::string, std::pair<int32_t, bbsdb::FileRecord>> files;
  for (const auto& [number, bytes] : RecordsOf("ALLFILES")) {
    bbsdb::FileRecord record{bytes};
    record.image.resize(bbsdb::kFileFixedLength);
    const std::string name = bbsdb::FileNameOf(record);
    // A second record of the same name is reported as a failure and then replaces the first in the
    // map.
    EXPECT_FALSE(files.contains(name)) << name << " twice";
    files[name] = {number, record};
  }
  return files;
}

std::map<int32_t, std::vector<std::string>> MassUploadTest::KeysByRecord() const {
  std::map<int32_t, std::vector<std::string>> keys;
  std::string index;
  // The dump gives a heading per index, then lines of record number and key. After "index 6", a
  // line "12 4142" adds "6 4142" to record 12.
  for (const std::string& line : testing::LinesOf(KeysOf("ALLFILES", bbsdb::kFileIndexCount))) {
    if (line.rfind("index ", 0) == 0) {
      index = line.substr(6);
    } else if (!line.empty()) {
      keys[std::stoi(line)].push_back(index + " " + line.substr(line.find(' ') + 1));
    }
  }
  return keys;
}

void MassUploadTest::ExpectRecordsKeyed() const {
  std::map<int32_t, std::vector<std::string>> keys = KeysByRecord();
  for (const auto& [name, file] : FileRecords()) {
    std::vector<std::string> expected = post::ExpectedKeys(file.second);
    // A record can have several keys in index 6, one for each keyword, so they are added to those
    // from ExpectedKeys.
    for (const bbsdb::Key& keyword : bbsdb::KeywordKeys(file.second)) {
      expected.push_back("6 " + testing::HexOf(keyword));
    }
    std::sort(expected.begin(), expected.end());
    // A record that has no keys at all gets an empty list here and so fails the comparison.
    std::vector<std::string>& found = keys[file.first];
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << name;
  }
  ExpectDatabasesClean();
}

}  // namespace tx::txboard
