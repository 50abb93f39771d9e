// txdb: the sysop's database tool. `txdb --help` lists the commands (command_line.h has their
// operands and options); each command's unit says what it does.
//
// Exit status 0 on success, 1 when check finds damage, a view finds no such record or repair
// left records out of the indexes, 2 on an engine error (its number and text are printed), an
// exec line answered "err", a refused repair, a wrong layout or a wrong command line.
#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/output_format.h"
#include "tools/txdb/board_file_views.h"
#include "tools/txdb/board_views.h"
#include "tools/txdb/command_line.h"
#include "tools/txdb/database_report.h"
#include "tools/txdb/exec.h"
#include "tools/txdb/repair.h"

namespace {

using tx::txdb::ParsedCommand;

// The help up to the heading of the tool's own codes. PrintUsage writes the table of codes
// straight after it, so this half must end with that heading and its newline, and a line added
// below the heading would land above the codes. The doubled backslashes print as one, so the
// reader sees C:\DB\ALLFILES and \x1b as text, not as control bytes.
constexpr std::string_view kUsageStart =
    "usage: txdb COMMAND OPERANDS [OPTIONS]   (options before or after the operands;\n"
    "       --opt VALUE and --opt=VALUE alike)   txdb --help, txdb --version\n"
    "DB is a database's base name without extension (host or DOS form, C:\\DB\\ALLFILES).\n"
    "Every reading command holds the database's read lock while it reads, waiting up to\n"
    "--wait SECONDS (10) for a node's change, so it shows the database as of one moment.\n"
    "--format FORMAT: columns (the default, for people), csv (RFC 4180), tsv or json; text\n"
    "from records is shown as UTF-8, control bytes as \\x1b.\n"
    "\n"
    "Any database:\n"
    "  info DB        the headers: record length, record counts, free chains, per index its\n"
    "                 key length, duplicates, root, key count and pages; the in-use byte and\n"
    "                 the dialog file's state\n"
    "  check DB       verify the tree shapes, key order and counts, free chains and the\n"
    "                 records the keys point at; on ALLUSERS and ALLFILES also that every\n"
    "                 record in use has the board's keys and every key is its record's.\n"
    "                 Prints each fault; exit 1 if any (damaged headers included)\n"
    "  records DB     every record in use as N HEX\n"
    "  keys DB INDEX  index INDEX in key order as N HEX\n"
    "\n"
    "The board's databases:\n"
    "  users DB       ALLUSERS: each user's name, level and transfer figures\n"
    "  files DB       ALLFILES: each file's name, area, size, downloads and description\n"
    "  user DB NAME   one user found by name (the board's key: letter case aside), every\n"
    "                 field: level, counts, second name; exit 1 when there is none\n"
    "  file DB NAME   one file found by name, every field: dates, uploader, flags, keywords,\n"
    "                 the attachment's length; exit 1 when there is none\n"
    "\n"
    "The board's files (FILE is the file's path):\n"
    "  nodeinfo FILE  NODEINFO.DAT: each node's caller, rate and time mark (date and time)\n"
    "  filearea FILE  FILEAREA.DAT: each area's name, its directories, the host path the\n"
    "                 area's directory maps to under the TX_DRIVE_ settings, and whether\n"
    "                 that directory exists\n"
    "  seclevel FILE  SECLEVEL.DAT: each level's name, the areas it lists for transfers and\n"
    "                 the areas it may upload to\n"
    "  makewild FILE  MAKEWILD.DAT: the fields TX reads (database and node paths, network\n"
    "                 type, open mode, default node and port, area count, user tail count)\n"
    "\n"
    "Changing a database:\n"
    "  exec DB [--net TYPE --station S] [--journal]\n"
    "                 operations from standard input, one per line, each answered by\n"
    "                 ok [RESULTS], err CODE (the engine's number) or err CODE REASON\n"
    "                 (the tool's own code, below); a blank line is ignored, no answer:\n"
    "                   create RECLEN KEY... (KEY: length and u or d), open, close, lock,\n"
    "                   unlock, addrec HEX, getrec N, putrec N HEX, delrec N,\n"
    "                   addkey I N HEX, delkey I N HEX, findkey I HEX, nextkey I,\n"
    "                   addvar HEX, getvar N, putvar N HEX\n"
    "                 with --journal each change (a line) is undone whole when it fails or\n"
    "                 the session dies; one change's journal holds at most 960 index pages\n"
    "                 (a line logs 30 at most; a program's largest change about 30)\n"
    "                 the tool's codes, answered before the engine is called:\n";

// The help from the repair command on. It opens without a heading because it carries on the
// "Changing a database" section that the table of codes interrupts. The figures in it, such as the
// 10 seconds of --wait, are plain text and do not follow the option defaults when those change.
constexpr std::string_view kUsageEnd =
    "  repair DB [--users | --files] [--dry-run] [--wait SECONDS]\n"
    "                 rebuild ALLUSERS or ALLFILES (recognised by record length and keys, or\n"
    "                 named) from its records: the free chain, every index with the board's\n"
    "                 keys, an empty journal, the in-use byte 0. Takes the database's lock as\n"
    "                 a node does, waiting up to SECONDS (10) for a node's change. First\n"
    "                 copies the three files beside them as NAME.DAT.BAKn, NAME.IX.BAKn and\n"
    "                 NAME.DIA.BAKn (the first n free). Lists the records it cannot read and\n"
    "                 the keys two records give (the first keeps it); those stay out of the\n"
    "                 indexes. Exit 0 nothing left out, 1 something left out, 2 refused or\n"
    "                 failed. --dry-run says what a repair would change and changes nothing.\n"
    "                 Ctrl+C before it writes the database leaves the database as it was.\n"
    "\n"
    "Memory: check and repair hold what they learn of every record (about 850 bytes a record\n"
    "of ALLFILES: some 840 MB for 1,000,000 files), beyond TX_MEMORY_KB.\n"
    "Exit status: 0 ok, 1 damage found or no such record, 2 engine error (its number and\n"
    "text are printed), an exec line answered err, a wrong layout or a wrong command line.\n";

// Writes the two halves of the help with the codes of kExecRefusals between them, so the codes and
// meanings in the help come from the table itself and a new entry shows up without an edit to the
// text.
void PrintUsage(std::ostream& out) {
  out << kUsageStart;
  for (const tx::txdb::ExecRefusalText& refusal : tx::txdb::kExecRefusals) {
    const int code = static_cast<int>(refusal.code);
    // The padding is one space shorter for a code of two digits, so 9 and 10 end in the same
    // column and the meanings line up.
    out << (code < 10 ? "                    " : "                   ") << code << "  "
        << refusal.meaning << "\n";
  }
  out << kUsageEnd;
}

// Writes to standard error, so that csv or json read from standard output is not mixed with
// messages. It returns the exit status for a wrong command line, which lets a caller report and
// leave with one "return Mistake(...)".
int Mistake(const std::string& line) {
  std::cerr << "txdb: " << line << "\n";
  return 2;
}

// Takes the text only if the whole of it is a decimal number that fits an int. "10" and "-5" pass,
// so a caller that wants no negative numbers must test for them. Empty text, "+5", " 5" and a
// number too large for int give false.
bool ParseInt(std::string_view text, int& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The second test refuses trailing characters: for "10s" from_chars reports no error and stops
  // at the "s", before the end of the text. By then value already holds 10, so a caller must not
  // use it after false.
  return error == std::errc() && end == text.data() + text.size();
}

// The options every reading command shares; false with `mistake` for a bad value.
bool ViewOptionsOf(const ParsedCommand& parsed, tx::txdb::ViewOptions& options,
                   std::string& mistake) {
  // Several commands share this function, repair among them, so the message has to begin with the
  // name of the command that was typed.
  const std::string where = std::string(parsed.form->name) + ": ";
  // Has is asked before at(), which throws for a key that is not there. An option that was not
  // given leaves the default in options as it was.
  if (parsed.Has("format") &&
      !tx::tools::ParseOutputFormat(parsed.options.at("format"), options.format)) {
    mistake = where + "--format takes columns, csv, tsv or json, not '" +
              parsed.options.at("format") + "'";
    return false;
  }
  // Zero is accepted; -1 parses as a number but fails the second test and gets the same message as
  // "abc".
  if (parsed.Has("wait") &&
      !(ParseInt(parsed.options.at("wait"), options.waitSeconds) && options.waitSeconds >= 0)) {
    mistake = where + "--wait takes a number of seconds, not '" + parsed.options.at("wait") + "'";
    return false;
  }
  return true;
}

bool ExecOptionsOf(const ParsedCommand& parsed, tx::txdb::ExecOptions& options,
                   std::string& mistake) {
  options.journal = parsed.Has("journal");
  options.network = parsed.Has("net");
  // True when exactly one of the two was given; both or neither pass. This must come before the
  // numbers are read, because the at("station") below relies on --station being there whenever
  // --net is.
  if (parsed.Has("net") != parsed.Has("station")) {
    mistake = "exec: --net and --station go together";
    return false;
  }
  if (options.network && (!ParseInt(parsed.options.at("net"), options.networkType) ||
                          !ParseInt(parsed.options.at("station"), options.station))) {
    mistake = "exec: --net and --station take numbers";
    return false;
  }
  return true;
}

// Turns the command line into repair's options; on false, options may be partly filled and mistake
// holds the message to print.
bool RepairOptionsOf(const ParsedCommand& parsed, tx::txdb::RepairOptions& options,
                     std::string& mistake) {
  using tx::txdb::BoardLayout;
  // Without this test the choice below would quietly take --users when both were given.
  if (parsed.Has("users") && parsed.Has("files")) {
    mistake = "repair: --users or --files, not both";
    return false;
  }
  // None stands for "not named": the layout is then to be recognised from the database itself, as
  // the help describes.
  options.layout = parsed.Has("users")   ? BoardLayout::Users
                   : parsed.Has("files") ? BoardLayout::Files
                                         : BoardLayout::None;
  options.dryRun = parsed.Has("dry-run");
  // Reads --wait through the reading commands' parser, so repair has the same rules and messages
  // for it. The seconds are copied even when --wait was not given, so repair's default wait is the
  // one in ViewOptions.
  tx::txdb::ViewOptions view;
  if (!ViewOptionsOf(parsed, view, mistake)) return false;
  options.waitSeconds = view.waitSeconds;
  return true;
}

// Picks the command by its name and returns that command's result, which main hands on as the exit
// status. The options are parsed before the command is called, so a bad option ends the run before
// a database or file is opened.
int Run(const ParsedCommand& parsed) {
  using namespace tx::txdb;
  const std::string_view command = parsed.form->name;
  // Relies on ParseCommandLine having accepted the line with at least one operand; keys, user and
  // file below likewise read a second one unchecked.
  const std::string& first = parsed.operands[0];
  std::string mistake;
  // exec and repair come first because they have option sets of their own; the commands after them
  // share ViewOptions.
  if (command == "exec") {
    ExecOptions options;
    if (!ExecOptionsOf(parsed, options, mistake)) return Mistake(mistake);
    return Exec(first, options, std::cin);
  }
  if (command == "repair") {
    RepairOptions options;
    if (!RepairOptionsOf(parsed, options, mistake)) return Mistake(mistake);
    return Repair(first, options);
  }
  ViewOptions options;
  if (!ViewOptionsOf(parsed, options, mistake)) return Mistake(mistake);
  if (command == "info") return Info(first, options);
  if (command == "check") return Check(first, options);
  if (command == "records") return Records(first, options);
  if (command == "keys") return Keys(first, parsed.operands[1], options);
  if (command == "users") return Users(first, options);
  if (command == "files") return Files(first, options);
  if (command == "user") return User(first, parsed.operands[1], options);
  if (command == "file") return File(first, parsed.operands[1], options);
  // The views of the board's single files are given the output format alone; the wait for a
  // database's lock is not passed to them.
  if (command == "nodeinfo") return NodeInfoView(first, options.format);
  if (command == "filearea") return FileAreaView(first, options.format);
  if (command == "seclevel") return SecLevelView(first, options.format);
  // makewild is what remains after the tests above, and its name is not tested. A command added to
  // the command table needs its own line before this one, or it would run as makewild.
  return MakewildView(first, options.format);
}

}  // namespace

int main(int argc, char** argv) {
  // The views point into argv, which lasts until the program ends, so the words stay valid for as
  // long as the command runs.
  std::vector<std::string_view> words(argv + 1, argv + argc);
  // Help and version are answered here when they are the sole word, since they have no command or
  // operands for Run to work with. With other words beside them the line goes to ParseCommandLine.
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    PrintUsage(std::cout);
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    std::cout << "txdb 1.0\n";
    return 0;
  }
  ParsedCommand parsed;
  std::string mistake;
  if (!tx::txdb::ParseCommandLine(words, parsed, mistake)) return Mistake(mistake);
  return Run(parsed);
}
