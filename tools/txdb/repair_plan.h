// What txdb repair finds before it writes anything: the files, the layout, the records sorted
// out under it, the free records, the damage check names, and the report of it all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/txdb/board_layout.h"

namespace tx::txdb {

struct DatabaseFiles {
  std::string dataBase, indexBase;
  std::string data, index, dialog;  // the names of the three files
};

DatabaseFiles FilesOf(std::string_view name);

struct RepairPlan {
  BoardLayout layout = BoardLayout::None;
  int32_t recordLength = 0;
  int32_t held = 0;                     // whole records the data file holds
  BoardRecords records;
  std::vector<std::string> sharedKeys;  // keys two records give in a unique index
  std::vector<std::string> damage;      // what check finds now
  std::vector<int32_t> free;            // the free records, ascending
  bool chainSound = false;              // the header's chain holds exactly them
  int32_t firstFree = -1;               // as the header has it
  bool inUse = false;
};

// Steps 2 and 3 of the repair. False with `refusal` set when the database cannot be repaired
// as it stands, or a file cannot be read.
bool MakeRepairPlan(const DatabaseFiles& files, BoardLayout named, RepairPlan& plan,
                    std::string& refusal);

// The report on standard output: the layout, the damage, what is left out, and what the repair
// rebuilds ("would rebuild" in a dry run).
void PrintRepairReport(const RepairPlan& plan, bool dryRun);

}  // namespace tx::txdb
