// TXPOSTUL built without the archive library: TX_FILE_ID_DIZ=1 is named once on standard error
// as not built in, and every upload without a caller's description keeps the board's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/post/upload_board.h"

namespace tx::post {
namespace {

using FileIdDizAbsent = UploadBoardTest;

TEST_F(FileIdDizAbsent, TheSettingIsNamedOnceAndChangesNothing) {
  const std::vector<std::string> names = {"GAME.ZIP", "TOOLS.ZIP"};
  std::vector<std::string> log;
  for (const std::string& name : names) {
    PutUpload(name, 100);
    log.push_back(Upload(name));
  }
  WriteLog(log);
  const testing::ProgramResult result =
      testing::RunProgram(TxpostulRun(2, {{"TX_FILE_ID_DIZ", "1"}}));
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const std::string warning = "warning: TX_FILE_ID_DIZ=\"1\": not built in";
  const size_t first = result.standardError.find(warning);
  ASSERT_NE(first, std::string::npos) << result.standardError;
  EXPECT_EQ(result.standardError.find(warning, first + 1), std::string::npos)
      << result.standardError;
  for (const std::string& name : names) {
    int32_t number = 0;
    EXPECT_EQ(Description(StoredFile(name, number)), "Description Not Available") << name;
  }
  ExpectDatabasesClean();
}

}  // namespace
}  // namespace tx::post
