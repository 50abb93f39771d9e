// Damage put into a database's files on purpose, the kinds the check is meant to find: shared by
// the test that every command survives a damaged database and the test that repair mends one.
//
// Each damage works on the bytes of the data and index files (read whole, written back by the
// caller) at places found from a DamageLayout, and draws its choices from the generator.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace tx::testing {

using Bytes = std::vector<uint8_t>;

// Where a database keeps what the damages aim at; vectors indexed 1..indexes (entry 0 unused).
struct DamageLayout {
  int32_t recordLength = 0;
  int32_t rowLength = 0;
  std::vector<int32_t> keyLength{0};
  std::vector<int32_t> sectionOffset{0};
  std::vector<int32_t> root{0};
  std::vector<int32_t> firstFreePage{0};
  int32_t firstFreeRecord = -1;

  int indexes() const { return static_cast<int>(keyLength.size()) - 1; }
};

// The layout as the headers on disk give it.
DamageLayout ReadDamageLayout(const Bytes& dat, const Bytes& ix);

void Put16(Bytes& bytes, size_t at, int16_t value);
void Put32(Bytes& bytes, size_t at, int32_t value);

int32_t PageAt(const DamageLayout& layout, int index, int32_t page);
// The page at the end of the LeftChild path from the root, `levels` down (or the leaf).
int32_t Descend(const DamageLayout& layout, const Bytes& ix, int index, int levels);
int Levels(const DamageLayout& layout, const Bytes& ix, int index);

// A free chain (of the data file or an index) whose last number points back at its first, or
// whose first points at itself. REQUIRES: the data file's chain is not empty.
void DamageFreeChainLoop(const DamageLayout& layout, std::mt19937& rng, Bytes& dat, Bytes& ix);
// A page's child pointing at itself, an ancestor or a shared page.
void DamageChildLoop(const DamageLayout& layout, std::mt19937& rng, Bytes& ix);
// Two keys of a leaf swapped.
void DamageKeyOrder(const DamageLayout& layout, std::mt19937& rng, Bytes& ix);
// A key count, a free count or a page's item count wrong.
void DamageWrongCount(const DamageLayout& layout, std::mt19937& rng, Bytes& dat, Bytes& ix);
// The free pages of an index taken off its chain: pages neither in the tree nor free.
// REQUIRES: some index has free pages.
void DamageLostPages(const DamageLayout& layout, std::mt19937& rng, Bytes& ix);
// Record n put on the data file's free chain while every key still points at it.
void DamageFreeRecordKeepingKeys(const DamageLayout& layout, int32_t n, Bytes& dat);

}  // namespace tx::testing
