// The upload area's record: which FILEAREA.DAT reads make "no upload directory" and which stop.
#include "post/upload_area.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "frame/board_files.h"
#include "frame/node_environment.h"
#include "platform/files.h"
#include "tests/support/binary_file.h"
#include "tests/support/temp_dir.h"

namespace tx::post {
namespace {

constexpr size_t kAreaRecordSize = 303;

TEST(UploadAreaRecordTest, OnlyARecordTheFileLacksIsNoUploadDirectory) {
  testing::TempDir dir;
  std::string areas(3 * kAreaRecordSize, '\0');
  areas[2 * kAreaRecordSize] = 5;
  areas.replace(2 * kAreaRecordSize + 1, 5, "Third");
  ASSERT_TRUE(testing::WriteBinaryFile(dir / "FILEAREA.DAT", areas));
  frame::HomePath = dir.path().string() + "/";

  UploadArea = 3;
  EXPECT_TRUE(LoadUploadAreaRecord());
  EXPECT_EQ(frame::FileArea.areaName, "Third");
  for (uint16_t area : {0, 4, 65535}) {
    UploadArea = area;
    EXPECT_FALSE(LoadUploadAreaRecord()) << area;
    EXPECT_EQ(frame::FileArea.areaName, "") << area;
  }
  // A read that fails is the unguarded failure it is, never an area without its record.
  UploadArea = 3;
  const uint64_t before = platform::FileCallCount(platform::FileCall::Read);
  frame::OpenFileAreas();
  const uint64_t openReads = platform::FileCallCount(platform::FileCall::Read) - before;
  frame::CloseFileAreas();
  EXPECT_EXIT(
      {
        platform::FailNthCall(platform::FileCall::Read, openReads + 1, EIO);
        LoadUploadAreaRecord();
      },
      ::testing::ExitedWithCode(152), "Runtime error 152");
}

}  // namespace
}  // namespace tx::post
