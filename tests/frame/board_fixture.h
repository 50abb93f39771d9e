// A small board's configuration files, written with the frame's encoders.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "frame/board_records.h"

namespace tx::testing {

struct BoardFixture {
  frame::MakewildRecord makewild;
  std::vector<frame::NodeInfoRecord> nodes;
  std::vector<frame::FileAreaRecord> areas;
  std::vector<frame::SecLevelRecord> levels;
};

// Nodes 0..2 ("Sysop Node", "Alice Caller", "Bob Uploader", rate 100), default node 1, default
// port 0, areas "General" and "Uploads", levels "NEW", "MEMBER", "SYSOP". The board's files lie
// under `nodeInfoPath` (MAKEWILD.DAT's directory prefix for NODEINFO.DAT).
BoardFixture SampleBoard(const std::string& nodeInfoPath);

// Writes MAKEWILD.DAT, NODEINFO.DAT, FILEAREA.DAT and SECLEVEL.DAT into host directory `dir`.
void WriteBoard(const std::string& dir, const BoardFixture& board);

// The file cut (or grown with zero bytes) to `size` bytes.
void ResizeFile(const std::string& path, std::size_t size);

}  // namespace tx::testing
