// txdb's bash completion, run by a real bash as it completes a line: commands, each command's
// options (the same as txdb takes), the formats, and database names from their data files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/txdb/command_line.h"

namespace tx::txdb {
namespace {

// The words bash offers for `line` (the last word being completed; a line that ends in a blank
// completes an empty word), in the order the script gives them.
std::string Complete(const std::string& line, const std::string& directory = {}) {
  testing::ProgramRun run;
  run.program = "/bin/bash";
  run.arguments = {"-c",
                   "source \"$0\"; read -r -a COMP_WORDS <<< \"$1\"; "
                   "[[ $1 == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                   "_txdb; echo \"${COMPREPLY[*]}\"",
                   std::string(TX_SOURCE_DIR) + "/tools/completion/txdb.bash", line};
  run.workingDirectory = directory;
  testing::ProgramResult result = testing::RunProgram(run);
  EXPECT_EQ(result.exitStatus, 0) << line << ": " << result.standardError;
  std::string words = result.standardOutput;
  if (!words.empty() && words.back() == '\n') words.pop_back();
  return words;
}

std::set<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> words;
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

TEST(CompletionTest, CompletesCommandsOptionsAndValues) {
  struct Case {
    const char* line;
    const char* offered;
  };
  const std::vector<Case> cases = {
      {"txdb ch", "check"},
      {"txdb re", "records repair"},
      {"txdb --h", "--help"},
      {"txdb repair --d", "--dry-run"},
      {"txdb check DB --format ", "columns csv tsv json"},
      {"txdb users --format j", "json"},
      {"txdb exec DB --j", "--journal"},
  };
  for (const Case& c : cases) EXPECT_EQ(Complete(c.line), c.offered) << c.line;
}

// Every command txdb knows is offered, each with exactly the options it takes.
TEST(CompletionTest, OffersWhatTxdbTakes) {
  std::set<std::string> commands;
  for (const CommandForm& form : Commands()) {
    commands.insert(std::string(form.name));
    std::set<std::string> options;
    for (const OptionForm& option : form.options) options.insert("--" + std::string(option.name));
    EXPECT_EQ(Words(Complete("txdb " + std::string(form.name) + " DB --")), options) << form.name;
  }
  commands.insert({"--help", "--version"});
  EXPECT_EQ(Words(Complete("txdb ")), commands);
}

// txdb --help names every command it takes, each with its operands, and every option of each.
TEST(CompletionTest, HelpListsEveryCommandAndOption) {
  testing::ProgramRun run;
  run.program = std::string(TX_BIN_DIR) + "/txdb";
  run.arguments = {"--help"};
  testing::ProgramResult help = testing::RunProgram(run);
  ASSERT_EQ(help.exitStatus, 0);
  for (const CommandForm& form : Commands()) {
    std::string usage = "  ";
    usage += form.name;
    for (std::string_view operand : form.operands) {
      usage += ' ';
      usage += operand;
    }
    EXPECT_NE(help.standardOutput.find(usage), std::string::npos) << usage;
    for (const OptionForm& option : form.options) {
      std::string name = "--";
      name += option.name;
      EXPECT_NE(help.standardOutput.find(name), std::string::npos)
          << form.name << " --" << option.name;
    }
  }
}

TEST(CompletionTest, NamesADatabaseByItsDataFile) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "DB");
  for (const char* file : {"DB/ALLUSERS.DAT", "DB/ALLUSERS.IX", "DB/allfiles.dat", "DB/NOTES.TXT"}) {
    std::ofstream(dir.path() / file) << "x";
  }
  EXPECT_EQ(Words(Complete("txdb check DB/", dir.path().string())),
            (std::set<std::string>{"DB/ALLUSERS", "DB/allfiles"}));
  EXPECT_EQ(Complete("txdb repair --dry-run D", dir.path().string()), "DB/");
  EXPECT_EQ(Words(Complete("txdb nodeinfo DB/N", dir.path().string())),
            std::set<std::string>{"DB/NOTES.TXT"});
}

}  // namespace
}  // namespace tx::txdb
