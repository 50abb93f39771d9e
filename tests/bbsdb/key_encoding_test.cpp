#include "bbsdb/key_encoding.h"

#include <gtest/gtest.h>

#include "bbsdb/file_name_case.h"

namespace tx::bbsdb {
namespace {

Key Bytes(std::initializer_list<uint8_t> bytes) {
  Key key;
  for (uint8_t b : bytes) key.push_back(static_cast<char>(b));
  return key;
}

TEST(KeyEncoding, NumberKeysByteForByte) {
  EXPECT_EQ(WordKey(0x0102), Bytes({0x01, 0x02}));
  EXPECT_EQ(WordKey(0xFFFF), Bytes({0xFF, 0xFF}));
  EXPECT_EQ(LongKey(0), Bytes({0x80, 0x00, 0x00, 0x00}));
  EXPECT_EQ(LongKey(-1), Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(LongKey(1), Bytes({0x80, 0x00, 0x00, 0x01}));
  EXPECT_EQ(LongKey(INT32_MIN), Bytes({0x00, 0x00, 0x00, 0x00}));
  // Signed order survives the byte order of the key.
  EXPECT_LT(LongKey(-5), LongKey(3));
  EXPECT_LT(WordKey(0x00FF), WordKey(0x0100));
}

TEST(KeyEncoding, PadText) {
  EXPECT_EQ(PadText("AB", '\0', 4), std::string("AB\0\0", 4));
  EXPECT_EQ(PadText("ABCDE", '\0', 4), "ABCDE");
  EXPECT_EQ(PadText("", ' ', 2), "  ");
}

TEST(KeyEncoding, PackedTextKeyByteForByte) {
  struct Case {
    std::string text;
    std::size_t length;
    Key expected;
  };
  const Case cases[] = {
      {"AB", 2, Bytes({0x86, 0x20})},
      {"ab", 2, Bytes({0x86, 0x20})},
      {"", 9, Key(9, '\0')},
      // "!" is code 1 and "_" code 63: 000001 111111 -> 0x07 0xF0.
      {"!_", 2, Bytes({0x07, 0xF0})},
      // Blanks, controls, "`", "{" and bytes >= 0x80 are all code 0.
      {" `{\x7F\x80\xFF", 5, Key(5, '\0')},
      // Four characters fill three bytes exactly: A B C D = 100001 100010 100011 100100.
      {"ABCD", 3, Bytes({0x86, 0x28, 0xE4})},
      // Four bytes hold five characters and the top two bits of a sixth (F = 100110).
      {"ABCDEFG", 4, Bytes({0x86, 0x28, 0xE4, 0x96})},
      {"ABCDE", 4, Bytes({0x86, 0x28, 0xE4, 0x94})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackedTextKey(c.text, c.length), c.expected) << c.text;
  }
}

TEST(KeyEncoding, PackedTextKeyEquivalences) {
  EXPECT_EQ(PackedTextKey("A B", 3), PackedTextKey(std::string("A\0B", 3), 3));
  EXPECT_EQ(PackedTextKey(PadText("NAME", '\0', 12), 9), PackedTextKey("NAME        ", 9));
  EXPECT_EQ(PackedTextKey("ABCDEFGHIJKLM", 9), PackedTextKey("ABCDEFGHIJKL", 9));
  EXPECT_NE(PackedTextKey("ABCDEFGHIJKL", 9), PackedTextKey("ABCDEFGHIJK", 9));
  // Length 8 holds 10 characters and the top four bits of an 11th.
  EXPECT_EQ(PackedTextKey("ABCDEFGHIJ!", 8), PackedTextKey("ABCDEFGHIJ\"", 8));
  EXPECT_NE(PackedTextKey("ABCDEFGHIJ ", 8), PackedTextKey("ABCDEFGHIJ_", 8));
  // Length 19 holds 25 characters and the top two bits of a 26th.
  const std::string name25(25, 'X');
  EXPECT_EQ(PackedTextKey(name25 + "!", 19), PackedTextKey(name25 + "/", 19));
  EXPECT_NE(PackedTextKey(name25 + "!", 19), PackedTextKey(name25 + "_", 19));
}

TEST(FileNameCase, UpperCasesByTheBoardsTable) {
  struct Case {
    uint8_t from, to;
  };
  const Case cases[] = {
      {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'0', '0'}, {'`', '`'}, {'{', '{'},
      {0x80, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41},
      {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49},
      {0x8C, 0x49}, {0x8D, 0x49}, {0x8E, 0x8E}, {0x90, 0x90}, {0x91, 0x92}, {0x92, 0x92},
      {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55}, {0x97, 0x55}, {0x98, 0x59},
      {0x99, 0x99}, {0x9F, 0x9F}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55},
      {0xA4, 0xA5}, {0xA5, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F}, {0xA8, 0xA8}, {0xE1, 0xE1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<uint8_t>(UpperCaseFileChar(static_cast<char>(c.from))), c.to)
        << std::hex << int(c.from);
  }
  EXPECT_EQ(UpperCaseFileName("readme.txt"), "README.TXT");
}

}  // namespace
}  // namespace tx::bbsdb
