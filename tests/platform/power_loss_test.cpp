// The simulated power loss: what a commit makes durable, and what each rule keeps of the rest.
#include "platform/power_loss.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace tx::platform {
namespace {

std::string Bytes(size_t count, char fill) { return std::string(count, fill); }

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A file of 1024 'A' on disk; under the simulation 1024 'B' are written and committed, then
// 1024 'C' written at 256 and the file cut at 1100, both pending when the power fails.
std::string LoseThePower(const std::string& path, PowerLossRule rule, uint32_t seed) {
  std::ofstream(path, std::ios::binary) << Bytes(1024, 'A');
  StartPowerLossSimulation();
  FileHandle handle = kNoHandle;
  uint32_t moved = 0;
  EXPECT_EQ(OpenFile(path, OpenMode::ReadWriteDenyNone, handle), 0);
  EXPECT_EQ(WriteFileAt(handle, 0, AsBytes(Bytes(1024, 'B')), moved), 0);
  EXPECT_EQ(CommitFile(handle), 0);
  EXPECT_EQ(WriteFileAt(handle, 256, AsBytes(Bytes(1024, 'C')), moved), 0);
  EXPECT_EQ(SeekFile(handle, 1100), 0);
  EXPECT_EQ(WriteFile(handle, {}, moved), 0);
  EXPECT_EQ(Content(path), Bytes(256, 'B') + Bytes(844, 'C')) << "the process sees its writes";
  EXPECT_TRUE(PowerFail(rule, seed));
  EXPECT_EQ(CloseFile(handle), 0);
  EXPECT_FALSE(PowerLossSimulated());
  return Content(path);
}

TEST(PowerLoss, WhatEachRuleKeepsOfThePendingWrites) {
  testing::TempDir dir;
  const std::string path = dir / "file.bin";
  EXPECT_EQ(LoseThePower(path, PowerLossRule::DropAll, 0), Bytes(1024, 'B'));
  EXPECT_EQ(LoseThePower(path, PowerLossRule::KeepAll, 0), Bytes(256, 'B') + Bytes(844, 'C'));

  // The write and the cut each reached the disk or not: four files, all of them seen.
  std::set<std::string> subsets;
  for (uint32_t seed = 0; seed < 64; ++seed) {
    subsets.insert(LoseThePower(path, PowerLossRule::RandomSubset, seed));
  }
  const std::set<std::string> expected = {
      Bytes(1024, 'B'), Bytes(1024, 'B') + Bytes(76, '\0'),
      Bytes(256, 'B') + Bytes(1024, 'C'), Bytes(256, 'B') + Bytes(844, 'C')};
  EXPECT_EQ(subsets, expected);

  // Torn at 512 bytes: each sector piece of the write (256..511, 512..1023, 1024..1279) is
  // whole, old or new; and some files hold new and old pieces side by side.
  std::set<std::string> torn;
  for (uint32_t seed = 0; seed < 64; ++seed) {
    std::string file = LoseThePower(path, PowerLossRule::TornSectors, seed);
    EXPECT_EQ(file.substr(0, 256), Bytes(256, 'B'));
    for (size_t at : {256u, 512u}) {
      std::string piece = file.substr(at, (at == 256 ? 512 : 1024) - at);
      EXPECT_TRUE(piece == Bytes(piece.size(), 'B') || piece == Bytes(piece.size(), 'C')) << at;
    }
    torn.insert(file);
  }
  EXPECT_GT(torn.size(), expected.size());
}

}  // namespace
}  // namespace tx::platform
