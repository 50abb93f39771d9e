// Two nodes run TXPOSTDL at the same time on one board, for the same files: every download is
// counted once, in the files' records and in each caller's figures.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bbsdb/file_db.h"
#include "bbsdb/record_fields.h"
#include "bbsdb/user_db.h"
#include "tests/post/download_board.h"

namespace tx::post {
namespace {

using bbsdb::GetI32;
using bbsdb::GetU16;

using TwoNodesTest = DownloadBoard;

// Writes the same list of downloads to a log for each node, runs the program for both nodes at
// once, and compares the file and user records with copies taken before the runs. The sums come
// out right only if neither run overwrites an update made by the other. The databases are also
// checked for consistency at the end.
TEST_F(TwoNodesTest, NoDownloadIsLost) {
  const char* const names[] = {"README.TXT", "RULES.TXT", "PKZIP.EXE", "LIST.COM", "CHESS.ZIP"};
  // 40 rounds of five files make 200 downloads a node, which gives the two runs many chances to
  // meet on the same record.
  constexpr int kRounds = 40;
  // Each node has a log of its own, in a directory of its own.
  std::vector<std::string> lines;
  for (int round = 0; round < kRounds; ++round) {
    for (const char* name : names) lines.push_back(LogLine('h', "1", name));
  }
  std::string log;
  for (const std::string& line : lines) log += line + "\r\n";
  WriteFile("BIXFER/NODE1.LOG", log);
  WriteFile("BIXFER/NODE2.LOG", log);
  const Records filesBefore = RecordsOf("ALLFILES");
  const Records usersBefore = RecordsOf("ALLUSERS");

  testing::ProgramResult results[2];
  std::thread second([&] { results[1] = Run("C:\\BIXFER\\NODE2.LOG", 2); });
  results[0] = Run("C:\\BIXFER\\NODE1.LOG", 1);
  // Joined before the results are looked at: results[1] is written by that thread, and a failed
  // ASSERT would otherwise leave the test with the thread still joinable, which ends the process.
  second.join();
  for (const testing::ProgramResult& result : results) {
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  }

  const Records filesAfter = RecordsOf("ALLFILES");
  int32_t bytesPerRound = 0;
  for (const char* name : names) {
    // The record number found before the runs is used for the later copy too, so each record must
    // keep its number. Each file gains 2 * 40 = 80 downloads.
    const int32_t ref = FileRef(filesBefore, name);
    EXPECT_EQ(GetU16(filesAfter.at(ref), bbsdb::kFileTimesDownloaded),
              GetU16(filesBefore.at(ref), bbsdb::kFileTimesDownloaded) + 2 * kRounds)
        << name;
    bytesPerRound += GetI32(filesBefore.at(ref), bbsdb::kFileSize);
  }
  const Records usersAfter = RecordsOf("ALLUSERS");
  for (const char* caller : {"Alice Caller", "Bob Uploader"}) {
    const int32_t ref = UserRef(usersBefore, caller);
    const std::vector<uint8_t>& before = usersBefore.at(ref);
    const std::vector<uint8_t>& after = usersAfter.at(ref);
    const int files = kRounds * 5;
    // Multiplied before dividing, so the remainder is dropped once for the whole run: with 1500
    // bytes a round, 40 * 1500 / 1024 is 58, while rounding each round first would give 40.
    const int kilobytes = kRounds * bytesPerRound / 1024;
    EXPECT_EQ(GetU16(after, bbsdb::kUserDownloadCount),
              GetU16(before, bbsdb::kUserDownloadCount) + files) << caller;
    EXPECT_EQ(GetI32(after, bbsdb::kUserDownloadCountAlt),
              GetI32(before, bbsdb::kUserDownloadCountAlt) + files) << caller;
    EXPECT_EQ(GetI32(after, bbsdb::kUserDownloadKb),
              GetI32(before, bbsdb::kUserDownloadKb) + kilobytes) << caller;
    EXPECT_EQ(GetI32(after, bbsdb::kUserDownloadKbAlt),
              GetI32(before, bbsdb::kUserDownloadKbAlt) + kilobytes) << caller;
  }
  for (const char* activity : {"ACTIVITY.001", "ACTIVITY.002"}) {
    const std::string text = ReadFile(activity);
    std::size_t count = 0;
    // Each logged download must leave one such text in its own node's activity log, 200 in each.
    for (std::size_t at = text.find("downloaded from"); at != std::string::npos;
         at = text.find("downloaded from", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, lines.size()) << activity;
  }
  EXPECT_EQ(Check("ALLFILES"), 0);
  EXPECT_EQ(Check("ALLUSERS"), 0);
}

}  // namespace
}  // namespace tx::post
