// The description an uploaded archive's FILE_ID.DIZ gives: the first non-empty line of a text
// DIZ at the archive's top level, and nothing at all from anything else, whatever the archive
// holds or however it is damaged, within bounds of time and memory.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files.h"
#include "post/archive_description.h"
#include "fuzz/sample_archives.h"
#include "tests/support/binary_file.h"
#include "tests/support/temp_dir.h"

namespace tx::post {
namespace {

using fuzz::ArchiveMember;
using fuzz::ZipArchive;

// `first` as a line, then `count` bytes 'b'.
std::string LineThen(const std::string& first, size_t count) {
  // The result is first.size() + 1 + count bytes long: "Big" with kLargestDiz - 4 gives 3 + 1 +
  // kLargestDiz - 4, exactly kLargestDiz.
  std::string text = first;
  text += '\n';
  text.append(count, 'b');
  return text;
}

// Each byte value occurs four times, in rising order, so the text begins with a NUL.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 1024; ++i) bytes += static_cast<char>(i % 256);
  return bytes;
}

TEST(DescriptionFromDiz, IsTheFirstNonEmptyLineWithoutControlCharactersCutTo60) {
  struct Case {
    std::string diz;
    std::string description;
  };
  const std::string seventy(70, 'x');
  // The literal with \x1A is split in two because the "a" that follows is a hexadecimal digit and
  // would become part of the escape. The one with a NUL needs its length of 12, or the string
  // would end at "binary".
  const std::vector<Case> cases = {
      {"Space game\r\nsecond line\r\n", "Space game"},
      {"\r\n \t \r\n\n   Centred title   \n", "Centred title"},
      {"lone\rcarriage returns", "lone"},
      {"bell\x07 and\x1b[1m escape\x7f", "bell and[1m escape"},
      {"\xDA\xC4 Box art \xC4\xBF", "\xDA\xC4 Box art \xC4\xBF"},  // code page 437 is text
      {seventy, std::string(60, 'x')},
      {"\x1A" "after the DOS end of file", ""},
      {std::string("binary\0bytes", 12), ""},
      {"", ""},
      {"\r\n\r\n   \r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DescriptionFromDiz(c.diz), c.description) << c.diz;
}

class ArchiveDescriptionTest : public ::testing::Test {
 protected:
  // Runs even after a fatal assertion has left a test early, so an injected read failure cannot
  // reach the next test.
  void TearDown() override { platform::ClearFaults(); }

  // Each call overwrites the same file, so an archive is judged without traces of the one before.
  // The write is checked with EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  std::string DescriptionOf(const std::string& bytes) {
    const std::string path = dir_ / "UPLOAD.ZIP";
    EXPECT_TRUE(testing::WriteBinaryFile(path, bytes));
    return ArchiveDescription(path);
  }

  testing::TempDir dir_;
};

TEST_F(ArchiveDescriptionTest, ComesFromATopLevelFileIdDizOnly) {
  const std::string diz = "\r\n  Space game v1.0  \r\nThree levels\r\n";
  std::vector<ArchiveMember> many;
  for (int i = 0; i < 4100; ++i) {
    std::string name = "F";
    name += std::to_string(i);
    name += ".TXT";
    many.push_back({name, "x"});
  }
  // Added last, so that it stands behind all 4100 others; the empty description expected for this
  // archive means that the search gives up before it gets there.
  many.push_back({"FILE_ID.DIZ", diz});
  struct Case {
    const char* what;
    std::string archive;
    std::string description;
  };
  // The size limit is tested from both sides: "Big" with kLargestDiz - 4 more bytes fits exactly,
  // with kLargestDiz it is 4 bytes too long. The bomb is 20 MiB of one repeated byte, which
  // deflate packs into a small fraction of that.
  const std::vector<Case> cases = {
      {"deflated, after another file",
       ZipArchive({{"GAME.EXE", std::string(5000, 'g')}, {"FILE_ID.DIZ", diz}}),
       "Space game v1.0"},
      {"stored, in lower case", ZipArchive({{"file_id.diz", diz}}, true), "Space game v1.0"},
      {"exactly 64 KiB", ZipArchive({{"File_Id.Diz", LineThen("Big", kLargestDiz - 4)}}),
       "Big"},
      {"no FILE_ID.DIZ", ZipArchive({{"README.TXT", "Space game"}}), ""},
      {"in a directory", ZipArchive({{"GAME/FILE_ID.DIZ", diz}}), ""},
      {"a deep path", ZipArchive({{"../../../../FILE_ID.DIZ", diz}}), ""},
      {"a link", ZipArchive({{"FILE_ID.DIZ", "/etc/passwd", true}}), ""},
      {"over 64 KiB", ZipArchive({{"FILE_ID.DIZ", LineThen("Big", kLargestDiz)}}), ""},
      {"a zip bomb", ZipArchive({{"FILE_ID.DIZ", LineThen("Bomb", 20 << 20)}}), ""},
      {"binary bytes", ZipArchive({{"FILE_ID.DIZ", AllBytes()}}), ""},
      {"behind 4100 other entries", ZipArchive(many, true), ""},
      {"not an archive", "Space game\r\n", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DescriptionOf(c.archive), c.description) << c.what;
}

TEST_F(ArchiveDescriptionTest, ADamagedArchiveOrAFailedReadGivesNone) {
  const std::string zip =
      ZipArchive({{"FILE_ID.DIZ", LineThen("Space game", 3000)}, {"A.EXE", "aaaa"}});
  // The undamaged archive must give its description first, otherwise the empty results below would
  // prove nothing about the damage.
  ASSERT_EQ(DescriptionOf(zip), "Space game");
  for (size_t cut : {zip.size() - 1, zip.size() / 2, size_t{30}}) {
    EXPECT_EQ(DescriptionOf(zip.substr(0, cut)), "") << "cut at " << cut;
  }
  std::string flipped = zip;
  // Inverts 20 bytes, at offsets 60, 67 and so on up to 193. The archive must be longer than that,
  // as the index is not checked.
  for (size_t at = 60; at < 200; at += 7) flipped[at] = static_cast<char>(~flipped[at]);
  EXPECT_EQ(DescriptionOf(flipped), "") << "compressed bytes changed";
  // Fails the first, second and third read in turn. Clearing the fault inside the loop keeps one
  // round's failure out of the next.
  for (uint64_t n : {1, 2, 3}) {
    platform::FailNthCall(platform::FileCall::Read, n, EIO);
    EXPECT_EQ(DescriptionOf(zip), "") << "read " << n << " failed";
    platform::ClearFaults();
  }
}

}  // namespace
}  // namespace tx::post
