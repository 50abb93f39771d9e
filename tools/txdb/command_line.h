// txdb's command line: a command, its operands and its options, in any order after the command.
// An option is --NAME, --NAME VALUE or --NAME=VALUE; "--" ends the options (an operand may then
// begin with "--"). Each command names its operands and the options it takes; a word that fits
// none is a mistake told in one line, with the nearest command or option where there is one.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tx::txdb {

struct OptionForm {
  std::string_view name;   // without the dashes
  std::string_view value;  // what its value is called ("SECONDS"); empty for a flag
};

struct CommandForm {
  std::string_view name;
  std::vector<std::string_view> operands;  // "DB", "INDEX", "NAME", "FILE"
  std::vector<OptionForm> options;
};

struct ParsedCommand {
  const CommandForm* form = nullptr;
  std::vector<std::string> operands;
  std::map<std::string, std::string, std::less<>> options;  // name -> value ("" for a flag)
  bool Has(std::string_view option) const { return options.contains(option); }
};

// The commands txdb knows, in the order --help lists them.
std::span<const CommandForm> Commands();

// False with `mistake` (one line, without the program's name) when the words do not make a
// command of Commands().
bool ParseCommandLine(std::span<const std::string_view> words, ParsedCommand& parsed,
                      std::string& mistake);

// The candidate nearest to `word` (at most two letters changed, added or removed, letter case
// aside), empty when none is that near.
std::string_view NearestWord(std::string_view word, std::span<const std::string_view> candidates);

// "txdb keys DB INDEX [--wait SECONDS]".
std::string Synopsis(const CommandForm& form);

}  // namespace tx::txdb
