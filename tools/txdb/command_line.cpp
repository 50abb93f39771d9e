/*
 * Turns the words of a command line into a command, its operands and its options, or into one
 * sentence saying what is wrong. The kCommands table drives it all: ParseCommandLine matches the
 * first word against it, TakeOption checks options against the matched form, and Synopsis and the
 * spelling suggestions are built from the same entries. Option values are stored as text and not
 * checked here.
 */
#include "tools/txdb/command_line.h"

#include <algorithm>
#include <cctype>

namespace tx::txdb {

namespace {

constexpr OptionForm kFormat{"format", "FORMAT"};
constexpr OptionForm kWait{"wait", "SECONDS"};

// A new command needs its line here to be parsed, suggested and listed. ParsedCommand keeps a
// pointer to the matched entry, so the table must outlive the parse and stay unchanged.
const std::vector<CommandForm> kCommands = {
    {"info", {"DB"}, {kFormat, kWait}},
    {"check", {"DB"}, {kFormat, kWait}},
    {"records", {"DB"}, {kWait}},
    {"keys", {"DB", "INDEX"}, {kWait}},
    {"users", {"DB"}, {kFormat, kWait}},
    {"files", {"DB"}, {kFormat, kWait}},
    {"user", {"DB", "NAME"}, {kFormat, kWait}},
    {"file", {"DB", "NAME"}, {kFormat, kWait}},
    {"nodeinfo", {"FILE"}, {kFormat}},
    {"filearea", {"FILE"}, {kFormat}},
    {"seclevel", {"FILE"}, {kFormat}},
    {"makewild", {"FILE"}, {kFormat}},
    {"exec", {"DB"}, {{"net", "TYPE"}, {"station", "S"}, {"journal", ""}}},
    {"repair", {"DB"}, {{"users", ""}, {"files", ""}, {"dry-run", ""}, kWait}},
};

// The cast matters because tolower is undefined for negative values, which a plain char can hold.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Letters changed, added or removed to make `a` into `b`, letter case aside.
std::size_t Distance(std::string_view a, std::string_view b) {
  // One row of the edit-distance table: after round i, row[j] is the cost of turning the first i
  // letters of a into the first j of b. "usr" and "user" end at 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's row[j - 1], which has been overwritten by the time it is needed.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Suggestion(std::string_view word, std::span<const std::string_view> candidates,
                       std::string_view prefix) {
  std::string_view nearest = NearestWord(word, candidates);
  return nearest.empty() ? std::string() : "; did you mean " + std::string(prefix) +
                                               std::string(nearest) + "?";
}

const OptionForm* FindOption(const CommandForm& form, std::string_view name) {
  for (const OptionForm& option : form.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Expects words[i] to start with two dashes. It moves i forward when the value is the next word,
// so the caller's loop does not see that word again. A repeated option keeps its last value.
bool TakeOption(const CommandForm& form, std::span<const std::string_view> words, std::size_t& i,
                ParsedCommand& parsed, std::string& mistake) {
  std::string_view word = words[i].substr(2);
  std::size_t equals = word.find('=');
  // Without an equals sign find gives npos, and substr then takes the whole word.
  std::string_view name = word.substr(0, equals);
  const OptionForm* option = FindOption(form, name);
  const std::string where = std::string(form.name) + ": ";
  if (option == nullptr) {
    std::vector<std::string_view> names;
    for (const OptionForm& o : form.options) names.push_back(o.name);
    mistake = where + "unknown option --" + std::string(name) + Suggestion(name, names, "--") +
              " (" + Synopsis(form) + ")";
    return false;
  }
  if (option->value.empty()) {
    if (equals != std::string_view::npos) {
      mistake = where + "--" + std::string(name) + " takes no value";
      return false;
    }
    parsed.options[std::string(name)] = "";
    return true;
  }
  if (equals != std::string_view::npos) {
    parsed.options[std::string(name)] = std::string(word.substr(equals + 1));
  } else if (i + 1 < words.size()) {
    // Takes the next word as it stands, even one starting with dashes: "--wait --format" stores
    // "--format" as the value of wait.
    parsed.options[std::string(name)] = std::string(words[++i]);
  } else {
    mistake = where + "--" + std::string(name) + " needs " + std::string(option->value);
    return false;
  }
  return true;
}

}  // namespace

std::span<const CommandForm> Commands() { return kCommands; }

std::string_view NearestWord(std::string_view word, std::span<const std::string_view> candidates) {
  std::string_view nearest;
  // With the strict comparison, a word more than 2 changes away is not suggested, and on a tie the
  // earlier candidate wins.
  std::size_t best = 3;
  for (std::string_view candidate : candidates) {
    std::size_t distance = Distance(word, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

// For keys this gives "txdb keys DB INDEX [--wait SECONDS]".
std::string Synopsis(const CommandForm& form) {
  std::string text = "txdb ";
  text += form.name;
  for (std::string_view operand : form.operands) {
    text += ' ';
    text += operand;
  }
  for (const OptionForm& option : form.options) {
    text += " [--";
    text += option.name;
    if (!option.value.empty()) {
      text += ' ';
      text += option.value;
    }
    text += ']';
  }
  return text;
}

// Expects a fresh ParsedCommand: a form left from before would hide an unknown command, and
// operands are appended to those already there.
bool ParseCommandLine(std::span<const std::string_view> words, ParsedCommand& parsed,
                      std::string& mistake) {
  std::vector<std::string_view> names;
  for (const CommandForm& form : kCommands) {
    names.push_back(form.name);
    if (!words.empty() && words[0] == form.name) parsed.form = &form;
  }
  if (words.empty()) {
    mistake = "no command given; txdb --help lists them";
    return false;
  }
  if (parsed.form == nullptr) {
    mistake = "unknown command '" + std::string(words[0]) + "'" +
              Suggestion(words[0], names, "") + " (txdb --help lists the commands)";
    return false;
  }
  const CommandForm& form = *parsed.form;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < words.size(); ++i) {
    // After a bare "--" each word is an operand, which lets a name that begins with a dash be
    // given.
    if (!optionsEnded && words[i] == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && words[i].starts_with("--")) {
      if (!TakeOption(form, words, i, parsed, mistake)) return false;
    } else if (!optionsEnded && words[i].size() > 1 && words[i][0] == '-') {
      mistake = std::string(form.name) + ": unknown option " + std::string(words[i]) +
                " (options have two dashes: " + Synopsis(form) + ")";
      return false;
    } else {
      parsed.operands.emplace_back(words[i]);
    }
  }
  // Names the first operand that is missing or one too many: "keys BOARD" reports "missing INDEX",
  // and "info A B" reports "too many: 'B'".
  if (parsed.operands.size() != form.operands.size()) {
    mistake = std::string(form.name) + ": " +
              (parsed.operands.size() < form.operands.size() ? "missing " : "too many: ") +
              (parsed.operands.size() < form.operands.size()
                   ? std::string(form.operands[parsed.operands.size()])
                   : "'" + parsed.operands[form.operands.size()] + "'") +
              " (" + Synopsis(form) + ")";
    return false;
  }
  return true;
}

}  // namespace tx::txdb
