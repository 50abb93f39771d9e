// The names the board can hold for a file.
#include <gtest/gtest.h>

#include "tools/txboard/board_name.h"

namespace tx::txboard {
namespace {

TEST(BoardName, OnlyDosNamesOfTwelveCharactersAtMost) {
  const struct {
    const char* name;
    NameProblem problem;
  } cases[] = {
      {"README.TXT", NameProblem::None},
      {"readme.txt", NameProblem::None},        // upper-cased when stored
      {"NOEXT", NameProblem::None},
      {"EIGHTCHR.ZIP", NameProblem::None},      // 12 characters
      {"A.B", NameProblem::None},
      {"$ALL!#%&.'()", NameProblem::None},
      {"-@^_`{}~.ZIP", NameProblem::None},
      {"NINECHARS.ZI", NameProblem::NotDosName},  // 12 characters, a base of nine
      {"GAME.ZIPX", NameProblem::NotDosName},
      {"V1.0.ZIP", NameProblem::NotDosName},
      {"MY FILE.ZIP", NameProblem::NotDosName},
      {"GAME.", NameProblem::NotDosName},
      {".PROFILE", NameProblem::NotDosName},
      {"A+B.ZIP", NameProblem::NotDosName},
      {"A[1].ZIP", NameProblem::NotDosName},
      {"caf\xC3\xA9.TXT", NameProblem::NotDosName},  // UTF-8 on the host, no code page 437
      {"", NameProblem::NotDosName},
      {"THIRTEENCHARS", NameProblem::TooLong},
      {"a-long-name-1.zip", NameProblem::TooLong},
  };
  for (const auto& c : cases) EXPECT_EQ(BoardNameProblem(c.name), c.problem) << c.name;
}

}  // namespace
}  // namespace tx::txboard
