/*
 * Fixes the exact text of the activity log's file names and lines, so that a change of spacing,
 * capitals or wording fails here.
 */
#include <gtest/gtest.h>

#include "bbsdb/activity_log.h"

namespace tx::bbsdb {
namespace {

TEST(ActivityLog, NamePerNode) {
  // The node number is filled with zeros to three digits, 7 becoming 007, and an empty directory
  // leaves the bare name.
  EXPECT_EQ(ActivityLogName("C:\\BB\\", 7), "C:\\BB\\ACTIVITY.007");
  EXPECT_EQ(ActivityLogName("C:\\BB\\", 100), "C:\\BB\\ACTIVITY.100");
  EXPECT_EQ(ActivityLogName("", 255), "ACTIVITY.255");
  EXPECT_EQ(ActivityLogName("", 0), "ACTIVITY.000");
}

TEST(ActivityLog, LinesExactly) {
  struct Case {
    std::vector<std::string> lines, expected;
  };
  const Case cases[] = {
      {{DownloadActivityLine("MYFILE.ZIP", 7, "1650")},
       {"      * File [MYFILE.ZIP] downloaded from (Area 7) via BiXfer (CPS = 1650)"}},
      {{DownloadActivityLine("A.TXT", 1200, "")},
       {"      * File [A.TXT] downloaded from (Area 1200) via BiXfer (CPS = )"}},
      {UploadActivityLines("NEW.ZIP", "Utilities", "A fine tool"),
       {"      * File [NEW.ZIP] UPLOADED via BiXfer into Utilities",
        "      - Desc: A fine tool"}},
      {UploadActivityLines("NEW.ZIP", "Utilities", ""),
       {"      * File [NEW.ZIP] UPLOADED via BiXfer into Utilities",
        "      - Desc: Description Not Available"}},
  };
  // An empty speed leaves its place blank, while an empty description is replaced by a fixed text.
  for (const Case& c : cases) EXPECT_EQ(c.lines, c.expected);
}

}  // namespace
}  // namespace tx::bbsdb
