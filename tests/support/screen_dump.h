// Reads back the TX_SCREEN_DUMP file a program wrote at its end.
//
// The file holds 25 lines of 80 characters (CP437 shown as UTF-8), a line of 80 "-", then 25
// lines of 80 hexadecimal digits (each the low four bits of a cell's attribute). Rows and columns
// count from 1, as on the screen.
//
//   tx::testing::ScreenDump dump = tx::testing::ReadScreenDump(dir / "screen.txt");
//   ASSERT_TRUE(dump.valid);
//   EXPECT_EQ("* ERROR * ", dump.TextAt(20, 1, 10));
//   EXPECT_EQ(12, dump.AttributeAt(20, 1));
#pragma once

#include <array>
#include <string>

namespace tx::testing {

struct ScreenDump {
  bool valid = false;                 // false: the file was missing or malformed (a failure is
                                      // recorded in the running test)
  std::array<std::string, 25> text;   // each row as 80 CP437 bytes
  std::array<std::string, 25> attributes;  // each row as 80 values 0..15, one byte per cell

  // `length` CP437 bytes from (row, column); cut at column 80.
  std::string TextAt(int row, int column, int length) const;
  // The whole row, 80 bytes.
  const std::string& Row(int row) const { return text.at(row - 1); }
  int AttributeAt(int row, int column) const;
};

ScreenDump ReadScreenDump(const std::string& path);

}  // namespace tx::testing
