/*
 * Builds a sample board in memory and writes it out as the four .DAT files that the tests read,
 * shorten or alter. Each file is just its encoded records one after another, so an index in a
 * BoardFixture vector is also the record's index in the file. A test can change the fixture and
 * write it again, which replaces all four files, or resize a single file already on disk.
 */
#include "board_fixture.h"

#include "tests/support/binary_file.h"

namespace tx::testing {

namespace {

frame::NodeInfoRecord Node(const std::string& caller) {
  frame::NodeInfoRecord node;
  node.callerName = caller;
  node.nodeRate = 100;
  node.markDay = 45000;
  node.markSeconds = 3600;
  return node;
}

frame::FileAreaRecord Area(const std::string& name, const std::string& path) {
  frame::FileAreaRecord area;
  area.areaName = name;
  area.areaPath = path;
  return area;
}

// Fills both sets from the one list: NEW, built with {2}, gets area 2 for uploads and for access.
frame::SecLevelRecord Level(const std::string& name, std::vector<uint16_t> uploadAreas) {
  frame::SecLevelRecord level;
  level.levelName = name;
  for (uint16_t a : uploadAreas) {
    frame::AddAreaToSet(level.uploadAreas, a);
    frame::AddAreaToSet(level.accessAreas, a);
  }
  return level;
}

// N comes from the encoder's array type, so records of every size go through this one helper at
// their full length.
template <std::size_t N>
void Append(std::vector<uint8_t>& out, const std::array<uint8_t, N>& record) {
  out.insert(out.end(), record.begin(), record.end());
}

}  // namespace

BoardFixture SampleBoard(const std::string& nodeInfoPath) {
  BoardFixture board;
  board.makewild.fileDbPath = "C:\\DB\\";
  board.makewild.userDbPath = "C:\\DB\\";
  board.makewild.nodeInfoPath = nodeInfoPath;
  board.makewild.defaultNode = 1;
  // Has to be kept equal to the number of entries in areas by hand; nothing here derives it.
  board.makewild.areaCount = 2;
  board.nodes = {Node("Sysop Node"), Node("Alice Caller"), Node("Bob Uploader")};
  board.areas = {Area("General", "C:\\FILES\\GENERAL\\"), Area("Uploads", "C:\\FILES\\UP\\")};
  board.levels = {Level("NEW", {2}), Level("MEMBER", {1, 2}), Level("SYSOP", {1, 2})};
  return board;
}

void WriteBoard(const std::string& dir, const BoardFixture& board) {
  std::vector<uint8_t> bytes;
  Append(bytes, frame::EncodeMakewild(board.makewild));
  WriteBinaryFile(dir + "/MAKEWILD.DAT", bytes);
  // The buffer is reused, and without clearing it each file would begin with the records of the
  // one before.
  bytes.clear();
  for (const auto& node : board.nodes) Append(bytes, frame::EncodeNodeInfo(node));
  WriteBinaryFile(dir + "/NODEINFO.DAT", bytes);
  bytes.clear();
  for (const auto& area : board.areas) Append(bytes, frame::EncodeFileArea(area));
  WriteBinaryFile(dir + "/FILEAREA.DAT", bytes);
  bytes.clear();
  for (const auto& level : board.levels) Append(bytes, frame::EncodeSecLevel(level));
  WriteBinaryFile(dir + "/SECLEVEL.DAT", bytes);
}

void ResizeFile(const std::string& path, std::size_t size) {
  std::string bytes = ReadBinaryFile(path);
  bytes.resize(size);
  WriteBinaryFile(path, bytes);
}

}  // namespace tx::testing
