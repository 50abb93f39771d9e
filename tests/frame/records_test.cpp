// The board's records: fields at their offsets, unknown bytes kept through a write-back, texts
// cut to their room, the area bit sets.
#include <gtest/gtest.h>

#include "frame/board_records.h"

namespace tx::frame {
namespace {

// Pins the byte layout of the board's records by encoding known values and looking at fixed
// offsets, then decoding them again. Texts are stored as a length byte followed by the characters,
// and numbers with their low byte first. Decoding must tolerate damaged lengths, and a record that
// is read and written back must keep the bytes its fields do not cover.
TEST(BoardRecords, MakewildFieldsSitAtTheirOffsets) {
  MakewildRecord in;
  in.fileDbPath = "C:\\FILEDB\\";
  in.userDbPath = "D:\\USERS\\";
  in.nodeInfoPath = "C:\\BBS\\";
  in.networkType = 3;
  in.openMode = 2;
  in.defaultNode = 9;
  // Two different bytes show the order: 0x34 is expected at offset 801 and 0x12 at 802.
  in.areaCount = 0x1234;
  in.userTailCount = 0x0102;
  in.defaultComPort = 2;
  const auto bytes = EncodeMakewild(in);
  // The length byte: "C:\FILEDB\" has 10 characters, and the first of them follows at offset 96.
  EXPECT_EQ(bytes[95], 10);
  EXPECT_EQ(bytes[96], 'C');
  EXPECT_EQ(bytes[163], 9);
  EXPECT_EQ(bytes[231], 7);
  EXPECT_EQ(bytes[232], 'C');
  EXPECT_EQ(bytes[380], 3);
  EXPECT_EQ(bytes[381], 2);
  EXPECT_EQ(bytes[794], 9);
  EXPECT_EQ(bytes[801], 0x34);
  EXPECT_EQ(bytes[802], 0x12);
  EXPECT_EQ(bytes[803], 0x02);
  EXPECT_EQ(bytes[804], 0x01);
  EXPECT_EQ(bytes[5059], 2);

  MakewildRecord out;
  DecodeMakewild(bytes, out);
  EXPECT_EQ(out.fileDbPath, in.fileDbPath);
  EXPECT_EQ(out.userDbPath, in.userDbPath);
  EXPECT_EQ(out.nodeInfoPath, in.nodeInfoPath);
  EXPECT_EQ(out.networkType, 3);
  EXPECT_EQ(out.openMode, 2);
  EXPECT_EQ(out.defaultNode, 9);
  EXPECT_EQ(out.areaCount, 0x1234);
  EXPECT_EQ(out.userTailCount, 0x0102);
  EXPECT_EQ(out.defaultComPort, 2);
}

TEST(BoardRecords, NodeRecordWriteBackKeepsEveryOtherByte) {
  std::array<uint8_t, kNodeInfoRecordSize> board{};
  // Neighbouring bytes all differ, so a field read or written one place off changes the result.
  for (std::size_t i = 0; i < board.size(); ++i) board[i] = static_cast<uint8_t>(i * 7 + 1);
  // The pattern would give 15 * 7 + 1 = 106 here, more than the 102 characters the name has room
  // for, and a length that gets cut could not come back unchanged.
  board[15] = 5;  // callerName "....." from the pattern
  NodeInfoRecord node;
  DecodeNodeInfo(board, node);
  EXPECT_EQ(node.nodeRate, static_cast<uint32_t>(board[118] | board[119] << 8 | board[120] << 16 |
                                                  board[121] << 24));
  EXPECT_EQ(EncodeNodeInfo(node), board);

  node.markDay = 0xBEEF;
  // The last second of a day, 0x0001517F, stored as 7F 51 01 00 at offsets 136 to 139.
  node.markSeconds = 86399;
  const auto changed = EncodeNodeInfo(node);
  for (std::size_t i = 0; i < board.size(); ++i) {
    // The two changed fields: markDay takes bytes 134 and 135, markSeconds the four after them.
    if (i >= 134 && i < 140) continue;
    EXPECT_EQ(changed[i], board[i]) << "byte " << i;
  }
  EXPECT_EQ(changed[134], 0xEF);
  EXPECT_EQ(changed[135], 0xBE);
  EXPECT_EQ(changed[136], 0x7F);
  EXPECT_EQ(changed[137], 0x51);
  EXPECT_EQ(changed[138], 0x01);
  EXPECT_EQ(changed[139], 0x00);
}

TEST(BoardRecords, CallerNameIsUsedForTwentyFiveCharacters) {
  NodeInfoRecord node;
  node.callerName = "Abcdefghijklmnopqrstuvwxyz0123";
  NodeInfoRecord back;
  DecodeNodeInfo(EncodeNodeInfo(node), back);
  EXPECT_EQ(back.callerName, node.callerName);  // stored whole, so a write-back loses nothing
  // The stored name has 30 characters; the cut to 25 is made by CallerName, not by decoding.
  EXPECT_EQ(CallerName(back), "Abcdefghijklmnopqrstuvwxy");
}

TEST(BoardRecords, TextsAreCutToTheirRoomBothWays) {
  FileAreaRecord area;
  area.areaName = std::string(40, 'N');
  area.areaPath = std::string(90, 'P');
  const auto bytes = EncodeFileArea(area);
  // 40 characters are cut to 30 in bytes 1 to 30, so the next length stands at 31; 90 are cut to
  // 67 in bytes 32 to 98, which leaves 99 for the length of the following text.
  EXPECT_EQ(bytes[0], 30);
  EXPECT_EQ(bytes[31], 67);
  EXPECT_EQ(bytes[99], 0);  // extraPath1 untouched by the long areaPath

  auto damaged = bytes;
  damaged[0] = 200;  // a length byte past the field never reads into the next one
  FileAreaRecord back;
  DecodeFileArea(damaged, back);
  EXPECT_EQ(back.areaName, std::string(30, 'N'));
  EXPECT_EQ(back.areaPath, std::string(67, 'P'));

  std::array<uint8_t, kNodeInfoRecordSize> node{};
  node[15] = 255;  // callerName's room ends before nodeRate
  NodeInfoRecord n;
  DecodeNodeInfo(node, n);
  // Bytes 16 to 117 hold the name, 102 in all, and nodeRate starts at 118.
  EXPECT_EQ(n.callerName.size(), 102u);
}

TEST(BoardRecords, AreaBitSets) {
  SecLevelRecord level;
  level.levelName = "MEMBER";
  EXPECT_TRUE(AddAreaToSet(level.uploadAreas, 1));
  EXPECT_TRUE(AddAreaToSet(level.accessAreas, 8));
  // Area n is bit n % 8 of byte 1 + n / 8 of its set. For 1000 that is byte 126, while the set's
  // bytes run from 0 to 125, so the area is refused.
  EXPECT_FALSE(AddAreaToSet(level.accessAreas, 1000));  // beyond the set's 126 bytes
  const auto bytes = EncodeSecLevel(level);
  EXPECT_EQ(bytes[283], 0x02);  // area 1: bit 1 of the byte at offset 282 + 1
  EXPECT_EQ(bytes[158], 0x01);  // area 8: bit 0 of the byte after offset 156 + 1
  EXPECT_EQ(bytes[156], 0x00);

  SecLevelRecord back;
  DecodeSecLevel(bytes, back);
  EXPECT_EQ(back.levelName, "MEMBER");
  EXPECT_TRUE(AreaInSet(back.uploadAreas, 1));
  EXPECT_FALSE(AreaInSet(back.uploadAreas, 8));
  EXPECT_TRUE(AreaInSet(back.accessAreas, 8));
  EXPECT_FALSE(AreaInSet(back.accessAreas, 0));
  // The largest 16-bit area number must simply count as absent, without a read past the end of the
  // set.
  EXPECT_FALSE(AreaInSet(back.accessAreas, 65535));
  // The highest area that fits: bit 7 of byte 125, the last one of the set.
  EXPECT_TRUE(AddAreaToSet(back.accessAreas, 999));
  EXPECT_TRUE(AreaInSet(back.accessAreas, 999));
}

}  // namespace
}  // namespace tx::frame
