// The screen kit: teletype, direct writes, saved areas, the dump format and the CP437 table.
#include "platform/screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/cp437.h"
#include "platform/memory_budget.h"
#include "tests/support/temp_dir.h"

namespace tx::platform {
namespace {

// Checks a text screen of 25 rows by 80 columns, both counted from 1. Text reaches it either as a
// teletype, which moves the cursor and scrolls, or by direct writes at a position, which leave the
// cursor alone. The tests then read rows, cells and the cursor back, save and restore areas, and
// compare a dump file byte by byte. Expected rows are filled with blanks because a row is read
// back at full width. The screen is started before each screen test, but the memory budget is
// shared with the whole process.
std::string Padded(std::string text) {
  text.resize(kScreenColumns, ' ');
  return text;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScreen(); }
};

TEST_F(ScreenTest, EchoLocalActsAsATeletype) {
  // Carriage return and line feed are separate motions: after "AB\n" the cursor is in row 2 but
  // still in column 3, so C lands there and the cursor ends in column 4. A backspace moves without
  // erasing, as B stays in "XB".
  struct Case {
    const char* text;
    const char* row1;
    const char* row2;
    int cursorRow, cursorColumn;
  } cases[] = {
      {"AB\rC", "CB", "", 1, 2},
      {"AB\nC", "AB", "  C", 2, 4},
      {"AB\r\nC", "AB", "C", 2, 2},
      {"AB\b\bX", "XB", "", 1, 2},
      {"\b\bX", "X", "", 1, 2},   // backspace stops at column 1
      {"A\aB", "AB", "", 1, 3},   // the bell takes no cell
  };
  for (const Case& c : cases) {
    // Clearing also sends the cursor back to row 1, column 1, where each case assumes it starts.
    ClearScreen();
    EchoLocal(c.text);
    EXPECT_EQ(Padded(c.row1), RowText(1)) << c.text;
    EXPECT_EQ(Padded(c.row2), RowText(2)) << c.text;
    EXPECT_EQ(c.cursorRow, CursorRow()) << c.text;
    EXPECT_EQ(c.cursorColumn, CursorColumn()) << c.text;
    EXPECT_EQ(7, CellAt(1, 1).attribute);
  }
}

TEST_F(ScreenTest, EchoLocalWrapsAfterColumn80AndScrollsAtRow25) {
  EchoLocal(std::string(80, 'x') + "y");
  EXPECT_EQ(std::string(80, 'x'), RowText(1));
  EXPECT_EQ(Padded("y"), RowText(2));
  EXPECT_EQ(2, CursorRow());
  EXPECT_EQ(2, CursorColumn());

  ClearScreen();
  WriteAt("top", 1, 1, 14);
  // The direct write above left the cursor in row 1, so the first line feed goes to row 2 and the
  // 24th to row 25.
  for (int line = 2; line <= 25; ++line) EchoLocal("\r\nL" + std::to_string(line));
  EXPECT_EQ(Padded("top"), RowText(1));  // 24 line feeds reach row 25 without a scroll
  EchoLocal("\r\n");
  EXPECT_EQ(Padded("L2"), RowText(1));
  EXPECT_EQ(Padded("L25"), RowText(24));
  EXPECT_EQ(Padded(""), RowText(25));
  EXPECT_EQ(7, CellAt(25, 1).attribute);
  EXPECT_EQ(25, CursorRow());
  EXPECT_EQ(1, CursorColumn());
}

TEST_F(ScreenTest, WriteAtIsCutAtTheEdgesAndLeavesTheCursor) {
  EchoLocal("ab");
  WriteAt("ABCDE", 3, 78, 12);
  // Column 0 would hold X, so X is dropped and Y lands in column 1.
  WriteAt("XYZ", 4, 0, 10);    // the part left of column 1 is cut
  WriteAt("nope", 26, 1, 10);  // no such row
  WriteAt("\x0A\x1B", 5, 1, 15);  // control bytes are cells, not motions
  EXPECT_EQ("ABC", RowText(3).substr(77));
  EXPECT_EQ(12, CellAt(3, 80).attribute);
  EXPECT_EQ(7, CellAt(3, 77).attribute);
  EXPECT_EQ(Padded("YZ"), RowText(4));
  EXPECT_EQ(Padded("\x0A\x1B"), RowText(5));
  EXPECT_EQ(1, CursorRow());
  EXPECT_EQ(3, CursorColumn());
  ClearScreen();
  EXPECT_EQ(Padded(""), RowText(3));
  EXPECT_EQ(7, CellAt(3, 80).attribute);
  EXPECT_EQ(1, CursorRow());
  EXPECT_EQ(1, CursorColumn());
}

TEST_F(ScreenTest, SavedAreaDrawsOnTheBudget) {
  SetMemoryBudget(1000);
  WriteAt("0123456789", 10, 1, 11);
  SavedArea area;
  // Rows 10 to 11 and columns 3 to 6 make 2 x 4 cells, 16 bytes in all, which leaves 984 of 1000.
  ASSERT_TRUE(SaveArea(10, 3, 11, 6, area));  // 8 cells of 2 bytes
  EXPECT_EQ(984u, FreeMemory());
  WriteAt("----------", 10, 1, 12);
  RestoreArea(area);
  // Only columns 3 to 6 come back; the dashes around them were outside the saved area.
  EXPECT_EQ("--2345----", RowText(10).substr(0, 10));
  EXPECT_EQ(11, CellAt(10, 3).attribute);
  EXPECT_EQ(1000u, FreeMemory());
  RestoreArea(area);  // restoring twice gives nothing back twice
  EXPECT_EQ(1000u, FreeMemory());

  // One byte less than the 16 needed. The refusal must take nothing from the budget and leave the
  // area without cells.
  SetMemoryBudget(15);
  EXPECT_FALSE(SaveArea(10, 3, 11, 6, area));
  EXPECT_TRUE(area.cells.empty());
  EXPECT_EQ(15u, FreeMemory());
  EXPECT_FALSE(SaveArea(0, 1, 2, 2, area));  // off the screen
  // Gives later tests in this process ample room again.
  SetMemoryBudget(4096 * 1024);
}

TEST_F(ScreenTest, DumpIsTextRuleAndAttributeDigits) {
  tx::testing::TempDir temp;
  setenv("TX_SCREEN_DUMP", (temp / "screen.txt").c_str(), 1);
  WriteAt("\xC9\xCD Hi", 1, 1, 0x1E);  // ╔═ on blue, attribute digit e
  WriteAt("end\x01", 25, 77, 12);
  // The direct writes did not move the cursor, so this character overwrites the one in row 1,
  // column 1.
  EchoLocal("\xB0");
  WriteScreenDump();
  unsetenv("TX_SCREEN_DUMP");

  std::string expected = "\u2554\u2550 Hi" + std::string(75, ' ') + "\n";
  for (int row = 2; row <= 24; ++row) expected += std::string(80, ' ') + "\n";
  expected += std::string(76, ' ') + "end\u263A\n";
  expected += std::string(80, '-') + "\n";
  // Only the low four bits of an attribute are dumped, as one hex digit: 0x1E gives e and 12 gives
  // c.
  expected += "eeeee" + std::string(75, '7') + "\n";
  for (int row = 2; row <= 24; ++row) expected += std::string(80, '7') + "\n";
  expected += std::string(76, '7') + "cccc\n";
  // The teletype wrote at 1,1 over the ╔ (attribute 7).
  expected.replace(0, 3, "\u2591");
  // The text part holds no such run, so the search finds the start of the attribute part, whose
  // first cell now has the teletype's 7.
  expected[expected.find("eeeee")] = '7';

  std::ifstream file(temp / "screen.txt", std::ios::binary);
  std::stringstream dump;
  dump << file.rdbuf();
  EXPECT_EQ(expected, dump.str());
}

TEST(Cp437, EveryByteHasItsOwnGlyph) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it shows as a blank, as the space does, and so has no glyph of its
  // own.
  for (int byte = 1; byte <= 255; ++byte) {
    char32_t glyph = UnicodeOfCp437(static_cast<uint8_t>(byte));
    EXPECT_TRUE(seen.insert(glyph).second) << byte;
    uint8_t back = 0;
    ASSERT_TRUE(Cp437OfUnicode(glyph, back)) << byte;
    EXPECT_EQ(byte, back);
  }
  struct Case {
    uint8_t byte;
    const char* utf8;
  } cases[] = {{0x00, " "}, {0x01, "\u263A"}, {0x0A, "\u25D9"}, {0x41, "A"}, {0x7F, "\u2302"},
               {0x80, "\u00C7"}, {0x9E, "\u20A7"}, {0xB3, "\u2502"}, {0xDB, "\u2588"},
               {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"}};
  for (const Case& c : cases) {
    // The string is built from a count and a character, so that byte 0 is kept and does not end
    // the text.
    EXPECT_EQ(c.utf8, Cp437ToUtf8(std::string(1, static_cast<char>(c.byte)))) << int(c.byte);
  }
  uint8_t none;
  EXPECT_FALSE(Cp437OfUnicode(0x20AC, none));  // no euro sign in code page 437
}

}  // namespace
}  // namespace tx::platform
