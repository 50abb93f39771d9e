// The rewrite of the transfer program's configuration: its text rules, and the file replaced
// whole on real files, with faults injected through the file seam.
#include "setup/transfer_config.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "platform/dos_error.h"
#include "platform/files.h"
#include "tests/support/binary_file.h"
#include "tests/support/read_only_file.h"
#include "tests/support/temp_dir.h"

namespace tx::setup {
namespace {

namespace fs = std::filesystem;
using testing::ReadBinaryFile;
using testing::WriteBinaryFile;

// The table fixes one rule above the rest: a line counts by its second character, a capital U,
// whatever stands first. So "xUb" and " Uold" are replaced, while "-uC:\OLD\" is kept.
TEST(ConfigText, RewriteCases) {
  // 300 characters pass the limit of 255, so 45 must vanish; they may not turn up as a second
  // line.
  const std::string long300(300, 'a');
  const struct {
    const char* what;
    // A std::string rather than a C string, because the last row holds NULs and gives its lengths
    // by hand. There the line NUL, '-', 'U', FFh has '-' in second place and stays, while NUL, 'U'
    // is replaced: 6 bytes kept plus 11 for the new line make the 17 expected.
    std::string text;
    std::string expected;
  } cases[] = {
      {"a -U line among others is replaced, the others stay",
       "-B38400\r\n-UC:\\OLD\\\r\n-LC:\\STATUS.LOG\r\n",
       "-B38400\r\n-UC:\\NEW\\\r\n-LC:\\STATUS.LOG\r\n"},
      {"a capital U second after a slash or a blank is replaced", "/Uold\r\n Uold\r\n",
       "-UC:\\NEW\\\r\n-UC:\\NEW\\\r\n"},
      {"a lower-case u is kept", "-uC:\\OLD\\\r\n", "-uC:\\OLD\\\r\n"},
      {"every such line is replaced", "-Ua\r\nxUb\r\n-Uc\r\n",
       "-UC:\\NEW\\\r\n-UC:\\NEW\\\r\n-UC:\\NEW\\\r\n"},
      {"a one-character line is no -U line", "U\r\n-\r\n", "U\r\n-\r\n"},
      {"without a -U line none is added", "-B9600\r\n", "-B9600\r\n"},
      {"line feeds alone do not end a line", "-B1\n-Uold\r\n", "-B1\n-Uold\r\n"},
      {"a line feed alone after a line end starts the next line", "-B1\r\n\n-Ux\r\n",
       "-B1\r\n\n-Ux\r\n"},
      {"a carriage return alone ends a line", "-B1\r-Uold\r", "-B1\r\n-UC:\\NEW\\\r\n"},
      {"an empty line between lines stays", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
      {"a line of 300 characters is cut to 255", long300 + "\r\nb\r\n",
       long300.substr(0, 255) + "\r\nb\r\n"},
      {"the cut part of a line is skipped to its end", long300 + "\r-Ux", long300.substr(0, 255) +
       "\r\n-UC:\\NEW\\\r\n"},
      {"text after 1Ah is dropped", "a\r\nb\x1A-Ux\r\nc\r\n", "a\r\nb\r\n"},
      {"1Ah right after a line end", "a\r\n\x1A\r\n", "a\r\n"},
      {"1Ah first: one empty line", "\x1A-Ux\r\n", "\r\n"},
      {"an empty file gives one empty line", "", "\r\n"},
      {"a last line without its end gets one", "a\r\n-Uold", "a\r\n-UC:\\NEW\\\r\n"},
      {"NULs and high bytes are characters", std::string("\0-U\xFF\r\n\0U", 8),
       std::string("\0-U\xFF\r\n-UC:\\NEW\\\r\n", 17)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RewriteConfigText(c.text, "C:\\NEW\\"), c.expected) << c.what;
    // Read in pieces of one byte, as a file is read in chunks: the same text comes out.
    ConfigRewrite rewrite = StartConfigRewrite("C:\\NEW\\");
    // One string gathers the output of all the calls, since both functions add to its end.
    std::string out;
    // Single bytes part a carriage return from its line feed, so the rewrite has to remember the
    // return from one call to the next. The view points at the loop's own `ch`, which ends with
    // the pass, so nothing may hold on to it.
    for (char ch : c.text) FeedConfigText(rewrite, std::string_view(&ch, 1), out);
    // Needed for text that is still open at the end, such as "a\r\n-Uold". For the empty input the
    // loop above makes no call at all, so its one empty line can come only from here.
    FinishConfigText(rewrite, out);
    EXPECT_EQ(out, c.expected) << c.what << ", fed byte by byte";
  }
}

// Googletest builds a new fixture object for each test, so each one starts with its own directory
// and no configuration in it.
class ConfigFile : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves a test early, so an armed fault cannot carry over into the
  // next test.
  void TearDown() override { platform::ClearFaults(); }

  // Rewrites `path` with "C:\NEW\"; `found` and the answer as RewriteConfigFile gives them.
  int Rewrite(const std::string& path, bool& found) {
    return RewriteConfigFile(path, "C:\\NEW\\", found);
  }
  // Lists the whole directory, so one comparison shows both that the configuration kept its name
  // and that no half-made file lies beside it. The set makes the result independent of the order
  // in which the directory is read.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  testing::TempDir dir_;
  // Must stay below `dir_`: members are initialised in the order of declaration, and this one is
  // built from the directory.
  std::string config_ = dir_ / "BIXFER.CFG";
};

TEST_F(ConfigFile, ReplacedWholeKeepingItsModeAndEveryLine) {
  // Far more than the 64 lines a configuration was once held to: none may be lost.
  std::string text, expected;
  for (int i = 0; i < 1000; ++i) {
    text += i == 500 ? "-UC:\\OLD\\\r\n" : "-X" + std::to_string(i) + "\r\n";
    expected += i == 500 ? "-UC:\\NEW\\\r\n" : "-X" + std::to_string(i) + "\r\n";
  }
  ASSERT_TRUE(WriteBinaryFile(config_, text));
  // 0640 differs from the 0644 that a new file gets under the common umask of 022, so there the
  // mode has to be carried over on purpose.
  ASSERT_EQ(chmod(config_.c_str(), 0640), 0);
  bool found = false;
  EXPECT_EQ(Rewrite(dir_ / "bixfer.cfg", found), 0);  // found regardless of case
  EXPECT_TRUE(found);
  EXPECT_EQ(ReadBinaryFile(config_), expected);
  EXPECT_EQ(fs::status(config_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The path was given in lower case, so this also shows that the replacement took the name found
  // on disk and made no second file in the other case.
  EXPECT_EQ(Names(), std::set<std::string>{"BIXFER.CFG"});
}

TEST_F(ConfigFile, HostileFilesGetAClearOutcome) {
  std::string binary;
  // As 7 is odd, each run of 256 bytes holds all 256 values, line ends and 1Ah among them. The
  // first 1Ah comes at i = 150 (1050 % 256 = 26), so the text ends there.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 7 % 256);
  // The length is given because a bare literal would stop at the first NUL and leave just "-B1".
  std::string withNuls("-B1\0\0\r\n-U\0old\r\n\0", 15);
  const std::string longLines = std::string(100000, 'x') + "\r\n-U" + std::string(100000, 'y');
  const struct {
    const char* what;
    std::string text;
  } readable[] = {{"binary", binary}, {"NULs", withNuls}, {"lines of 100,000", longLines}};
  for (const auto& c : readable) {
    ASSERT_TRUE(WriteBinaryFile(config_, c.text));
    bool found = false;
    EXPECT_EQ(Rewrite(config_, found), 0) << c.what;
    EXPECT_TRUE(found) << c.what;
    // The table test has already fixed the text rules, so the file's result is held against the
    // text function instead of a second set of literals.
    EXPECT_EQ(ReadBinaryFile(config_), RewriteConfigText(c.text, "C:\\NEW\\")) << c.what;
    EXPECT_EQ(Names(), std::set<std::string>{"BIXFER.CFG"}) << c.what;
  }
  // Starts as true, so the check for the missing file shows that the call itself cleared it.
  bool found = true;
  fs::remove(config_);
  // An absent configuration is no error: the answer is 0, and `found` alone tells it from a
  // rewrite.
  EXPECT_EQ(Rewrite(config_, found), 0);
  EXPECT_FALSE(found) << "a missing file";
  fs::create_directory(config_);
  EXPECT_EQ(Rewrite(config_, found), 0);
  EXPECT_FALSE(found) << "a directory";
  EXPECT_TRUE(fs::is_directory(config_));
  fs::remove(config_);
  // A longer path is refused, never cut to name another file.
  const std::string longName = dir_ / (std::string(80, 'L') + ".CFG");
  ASSERT_TRUE(WriteBinaryFile(longName, "-Uold\r\n"));
  EXPECT_EQ(Rewrite(longName, found), 0);
  EXPECT_FALSE(found) << "a path longer than 80 characters";
  EXPECT_EQ(ReadBinaryFile(longName), "-Uold\r\n");
}

TEST_F(ConfigFile, AReadOnlyFileOrDirectoryStaysAsItWas) {
  const std::string old = "-Uold\r\n-B1";
  ASSERT_TRUE(WriteBinaryFile(config_, old));
  bool found = false;
  {
    testing::ReadOnlyFile readOnly(config_);
    if (!readOnly.readOnly()) GTEST_SKIP() << "no way to make a file read-only for root here";
    EXPECT_EQ(Rewrite(config_, found), platform::kDosAccessDenied);
    // An error and `found` go together here: the file was there, but could not be replaced.
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(ReadBinaryFile(config_), old);
  EXPECT_EQ(Names(), std::set<std::string>{"BIXFER.CFG"});
  {
    // The new file cannot be made beside the old one, nor renamed over it.
    testing::ReadOnlyFile readOnlyDirectory(dir_.path().string());
    EXPECT_EQ(Rewrite(config_, found), platform::kDosAccessDenied);
  }
  fs::permissions(dir_.path(), fs::perms::owner_all);
  EXPECT_EQ(ReadBinaryFile(config_), old);
  EXPECT_EQ(Names(), std::set<std::string>{"BIXFER.CFG"});
}

TEST_F(ConfigFile, AFailureAtAnyStepLeavesTheOldFileByteForByte) {
  // Large enough to be written in several pieces, so a write can fail midway.
  std::string old;
  // About 22,900 bytes in all. The "-U" line stands near the top, so new text that reached the old
  // file would differ from it early on.
  for (int i = 0; i < 3000; ++i) old += (i == 10 ? "-Uold" : "-Z" + std::to_string(i)) + "\r\n";
  const struct {
    const char* what;
    platform::FileCall call;
    // Which call of that kind fails, counted from 1: for Mode, 1 asks for the old file's mode and
    // 2 sets the new one's. The numbers follow the order of calls inside the rewrite, so a call
    // added or moved there shifts these rows.
    uint64_t n;
    int hostErrno;
    // The code expected back for the injected errno: EIO gives kIoDriveNotReady, EACCES and EPERM
    // give kDosAccessDenied, and ENOSPC gives kIoShortWrite.
    int ioError;
  } faults[] = {
      {"the first read", platform::FileCall::Read, 1, EIO, platform::kIoDriveNotReady},
      {"a later read", platform::FileCall::Read, 2, EIO, platform::kIoDriveNotReady},
      {"the first write", platform::FileCall::Write, 1, EIO, platform::kIoDriveNotReady},
      {"a write midway", platform::FileCall::Write, 2, EIO, platform::kIoDriveNotReady},
      {"a full disk midway", platform::FileCall::Write, 2, ENOSPC, platform::kIoShortWrite},
      {"the new file's creation", platform::FileCall::CreateNew, 1, EACCES,
       platform::kDosAccessDenied},
      {"the old mode's query", platform::FileCall::Mode, 1, EIO, platform::kIoDriveNotReady},
      {"the mode given to the new file", platform::FileCall::Mode, 2, EPERM,
       platform::kDosAccessDenied},
      {"the commit", platform::FileCall::Commit, 1, EIO, platform::kIoDriveNotReady},
      {"closing the old file", platform::FileCall::Close, 2, EIO, platform::kIoDriveNotReady},
      {"closing the new file", platform::FileCall::Close, 3, EIO, platform::kIoDriveNotReady},
      {"the rename", platform::FileCall::Rename, 1, EACCES, platform::kDosAccessDenied},
  };
  for (const auto& f : faults) {
    ASSERT_TRUE(WriteBinaryFile(config_, old));
    // Armed after the file is laid down and cleared before it is read back, so that the fault
    // falls on the rewrite and not on the test's own work.
    platform::FailNthCall(f.call, f.n, f.hostErrno);
    bool found = false;
    EXPECT_EQ(Rewrite(config_, found), f.ioError) << f.what;
    platform::ClearFaults();
    EXPECT_TRUE(found) << f.what;
    EXPECT_EQ(ReadBinaryFile(config_), old) << f.what;
    EXPECT_EQ(Names(), std::set<std::string>{"BIXFER.CFG"}) << f.what << ": no new file left";
  }
  // Without a fault the same text is rewritten, so each fault above met a real step.
  bool found = false;
  EXPECT_EQ(Rewrite(config_, found), 0);
  EXPECT_EQ(ReadBinaryFile(config_), RewriteConfigText(old, "C:\\NEW\\"));
}

TEST_F(ConfigFile, AStaleNewFileIsLeftAloneAndAnotherNameTaken) {
  ASSERT_TRUE(WriteBinaryFile(config_, "-Uold\r\n"));
  // Takes the name that a new file would otherwise get. The rewrite must neither fail on it nor
  // reuse it, since the bytes may belong to another run.
  ASSERT_TRUE(WriteBinaryFile(config_ + ".new", "left by a killed run"));
  bool found = false;
  EXPECT_EQ(Rewrite(config_, found), 0);
  EXPECT_EQ(ReadBinaryFile(config_), "-UC:\\NEW\\\r\n");
  EXPECT_EQ(ReadBinaryFile(config_ + ".new"), "left by a killed run");
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Names(), (std::set<std::string>{"BIXFER.CFG", "BIXFER.CFG.new"}));
}

}  // namespace
}  // namespace tx::setup
