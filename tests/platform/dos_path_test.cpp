// The path resolver against a real directory tree mapped as drives C: and D:.
#include "platform/dos_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace tx::platform {
namespace {

namespace fs = std::filesystem;

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      unsetenv((std::string("TX_DRIVE_") + letter).c_str());
    }
    root_ = fs::canonical(temp_.path()).string();
    fs::create_directories(root_ + "/bbs/files");
    fs::create_directories(root_ + "/bbs/Upload");
    fs::create_directories(root_ + "/other");
    std::ofstream(root_ + "/bbs/files/readme.txt") << "x";
    std::ofstream(root_ + "/bbs/files/README.TXT") << "x";
    std::ofstream(root_ + "/bbs/files/Readme.txt") << "x";
    std::ofstream(root_ + "/bbs/files/notes.txt") << "x";
    setenv("TX_DRIVE_C", (root_ + "/bbs").c_str(), 1);
    setenv("TX_DRIVE_D", (root_ + "/other/").c_str(), 1);
  }
  void TearDown() override { EXPECT_EQ(0, chdir(TX_SOURCE_DIR)); }

  void EnterDirectory(const std::string& below) {
    ASSERT_EQ(0, chdir((root_ + below).c_str())) << below;
  }
  std::string Resolved(std::string_view path) {
    std::string host;
    EXPECT_TRUE(ResolvePath(path, host)) << path;
    return host;
  }

  tx::testing::TempDir temp_;
  std::string root_;
};

TEST_F(DosPathTest, MapsDriveFormsAndMatchesCaseAtEachLevel) {
  struct Case {
    const char* path;
    const char* expected;  // below the test directory
  } cases[] = {
      {"C:\\FILES\\NOTES.TXT", "/bbs/files/notes.txt"},
      {"c:\\Files\\notes.TXT", "/bbs/files/notes.txt"},
      {"C:\\files\\readme.txt", "/bbs/files/readme.txt"},    // exists as written
      {"C:\\files\\README.txt", "/bbs/files/README.TXT"},    // first match in byte order
      {"C:\\UPLOAD\\NEW.ZIP", "/bbs/Upload/NEW.ZIP"},        // a new file keeps its name
      {"C:\\MISSING\\SUB\\A.TXT", "/bbs/MISSING/SUB/A.TXT"},
      {"C:\\FILES/NOTES.TXT", "/bbs/files/notes.txt"},
      {"C:\\\\FILES\\\\NOTES.TXT", "/bbs/files/notes.txt"},
      {"C:\\FILES\\", "/bbs/files/"},
      {"C:\\", "/bbs/"},
      {"D:\\", "/other/"},
      {"C:\\FILES\\..\\UPLOAD", "/bbs/files/../Upload"},
  };
  for (const Case& c : cases) EXPECT_EQ(root_ + c.expected, Resolved(c.path)) << c.path;
}

TEST_F(DosPathTest, HostPathsAreMatchedTheSameWay) {
  EXPECT_EQ(root_ + "/bbs/files/notes.txt", Resolved(root_ + "/BBS/FILES/NOTES.TXT"));
  EXPECT_EQ(root_ + "/bbs/files/notes.txt", Resolved(root_ + "/bbs\\FILES\\notes.txt"));
}

TEST_F(DosPathTest, UnmappedDriveIsRefused) {
  std::string host = "unchanged";
  EXPECT_FALSE(ResolvePath("E:\\FILES\\NOTES.TXT", host));
  EXPECT_FALSE(ResolvePath("e:notes.txt", host));
  unsetenv("TX_DRIVE_C");
  EXPECT_FALSE(ResolvePath("C:\\FILES\\NOTES.TXT", host));
}

TEST_F(DosPathTest, RootAndRelativeFormsFollowTheWorkingDirectory) {
  EnterDirectory("/bbs/Upload");
  EXPECT_EQ(root_ + "/bbs/files/notes.txt", Resolved("\\FILES\\NOTES.TXT"));
  EXPECT_EQ(root_ + "/bbs/Upload/X.ZIP", Resolved("X.ZIP"));
  EXPECT_EQ(root_ + "/bbs/Upload/../files/notes.txt", Resolved("..\\FILES\\NOTES.TXT"));
  EXPECT_EQ(root_ + "/bbs/Upload/X.ZIP", Resolved("C:X.ZIP"));   // C: is the current drive
  EXPECT_EQ(root_ + "/other/X.ZIP", Resolved("D:X.ZIP"));        // D: starts at its root
  EnterDirectory("");  // outside every drive: "\" is the host's root
  EXPECT_EQ("/TX-NO-SUCH-DIR/A", Resolved("\\TX-NO-SUCH-DIR\\A"));
}

// A drive's root has no parent: ".." there is "path not found", so no DOS path leaves its drive.
// Below the root ".." keeps working, wherever the path starts from. A path holding a NUL is not
// found at all: the host would end it there, at another file than the one named.
TEST_F(DosPathTest, ParentOfADriveRootIsNotFound) {
  using namespace std::string_view_literals;
  struct Case {
    const char* workingDirectory;  // below the test directory
    std::string_view path;
    const char* expected;  // below the test directory; null: refused
  } cases[] = {
      {"", "C:\\..\\other\\X", nullptr},
      {"", "C:\\FILES\\..\\..\\other", nullptr},
      {"", "C:\\.\\..\\X", nullptr},
      {"", "C:..\\X", nullptr},  // C:'s current directory is its root
      {"", "C:\\FILES\\.\\..\\UPLOAD\\", "/bbs/files/./../Upload/"},
      {"/bbs/Upload", "..\\..\\other", nullptr},
      {"/bbs/Upload", "C:..\\..\\other", nullptr},
      {"/bbs/Upload", "\\..\\other", nullptr},
      {"/bbs/Upload", "C:..\\FILES", "/bbs/Upload/../files"},
      {"/bbs/Upload", "..\\UPLOAD\\..\\FILES", "/bbs/Upload/../Upload/../files"},
      {"/other", "..\\X", nullptr},
      {"", "..\\X", "/../X"},  // outside every drive: the host's own rules
      {"", "C:\\..\0"sv, nullptr},
      {"", "c:\\..\0\0sb\\."sv, nullptr},
      {"", "C:\\FILES\0\\..\\..\\other"sv, nullptr},
      {"", "C:\\FILES\\\0\0\0"sv, nullptr},
      {"", "/bbs/files\0"sv, nullptr},
      {"/bbs/Upload", "..\0\\X"sv, nullptr},
  };
  for (const Case& c : cases) {
    EnterDirectory(c.workingDirectory);
    std::string host = "unchanged";
    bool resolved = ResolvePath(c.path, host);
    EXPECT_EQ(c.expected != nullptr, resolved) << c.path << " -> " << host;
    if (c.expected != nullptr && resolved) {
      EXPECT_EQ(root_ + c.expected, host) << c.path;
    }
  }
  EXPECT_EQ(root_ + "/bbs/../../x", Resolved(root_ + "/bbs/../../x"));  // a host path
}

TEST_F(DosPathTest, ReverseFormNamesTheDriveHoldingTheDirectory) {
  EXPECT_EQ("C:\\files", DosFormOfDirectory(root_ + "/bbs/files"));
  EXPECT_EQ("C:\\files", DosFormOfDirectory(root_ + "/bbs/files/"));
  EXPECT_EQ("C:\\", DosFormOfDirectory(root_ + "/bbs"));
  EXPECT_EQ("D:\\", DosFormOfDirectory(root_ + "/other"));
  EXPECT_EQ(root_ + "/bbsx", DosFormOfDirectory(root_ + "/bbsx"));  // not below C:'s root
  EXPECT_EQ(root_, DosFormOfDirectory(root_));
  setenv("TX_DRIVE_F", (root_ + "/bbs/files").c_str(), 1);      // the deepest root wins
  EXPECT_EQ("F:\\", DosFormOfDirectory(root_ + "/bbs/files"));
}

TEST_F(DosPathTest, CurrentDirectorySeesThroughALinkedDriveRoot) {
  fs::create_directory_symlink(root_ + "/bbs", root_ + "/link");
  setenv("TX_DRIVE_C", (root_ + "/link").c_str(), 1);
  EnterDirectory("/bbs/Upload");
  EXPECT_EQ("C:\\Upload", CurrentDirectoryDosForm());
  EXPECT_EQ(root_ + "/link/files/notes.txt", Resolved("\\FILES\\NOTES.TXT"));
  EnterDirectory("/other");
  EXPECT_EQ("D:\\", CurrentDirectoryDosForm());
}

TEST(OutsideFileName, KeepsOnlyTheLastComponent) {
  struct Case {
    std::string_view name;
    bool ok;
    const char* component;
  } cases[] = {
      {"FILE.ZIP", true, "FILE.ZIP"},
      {"C:\\UP\\FILE.ZIP", true, "FILE.ZIP"},
      {"../../etc/passwd", true, "passwd"},
      {"C:FILE.ZIP", true, "FILE.ZIP"},
      {"up/..", false, ""},
      {"..", false, ""},
      {".", false, ""},
      {"", false, ""},
      {"C:\\UP\\", false, ""},
      {"dir/", false, ""},
      // The host stops a name at a NUL, so NUL ends a directory too: "..\0x" never reaches the
      // host as "..".
      {std::string_view("..\0x", 4), true, "x"},
      {std::string_view("up\0..", 5), false, ""},
  };
  for (const Case& c : cases) {
    std::string component;
    EXPECT_EQ(c.ok, OutsideFileName(c.name, component)) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.component, component) << c.name;
    }
  }
}

}  // namespace
}  // namespace tx::platform
