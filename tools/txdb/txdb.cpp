// txdb: the sysop's database tool.
//
//   txdb info DB        the headers, the in-use byte and the dialog file's state
//   txdb check DB       everything info reads, verified; each fault on a line
//   txdb records DB     every record in use as "N HEX"
//   txdb keys DB I      index I in key order as "N HEX" (record number, key bytes)
//   txdb users DB       ALLUSERS readably: each user's level and transfer figures
//   txdb files DB       ALLFILES readably: each file's area, size, downloads, description
//   txdb exec DB [--net TYPE --station S] [--journal]
//                       operations from standard input, one answer line each
//   txdb repair DB [--users | --files] [--dry-run] [--wait SECONDS]
//                       ALLUSERS or ALLFILES rebuilt from its records (repair.h)
//
// DB is a database name as the engine takes it (base name without extension, host or DOS form).
// Exit status 0 on success, 1 when check finds damage or repair left records out of the
// indexes, 2 on an engine error (its number and text are printed), an exec line answered
// "err", a refused repair, or a wrong command line.
#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/txdb/board_views.h"
#include "tools/txdb/database_report.h"
#include "tools/txdb/exec.h"
#include "tools/txdb/repair.h"

namespace {

constexpr std::string_view kUsage =
    "usage: txdb COMMAND DB ...\n"
    "  info DB        the headers: record length, record counts, free chains, per index its\n"
    "                 key length, duplicates, root, key count and pages; the in-use byte and\n"
    "                 the dialog file's state\n"
    "  check DB       verify the tree shapes, key order and counts, free chains and the\n"
    "                 records the keys point at; on ALLUSERS and ALLFILES also that every\n"
    "                 record in use has the board's keys and every key is its record's;\n"
    "                 prints each fault, exit 1 if any\n"
    "  records DB     every record in use as N HEX\n"
    "  keys DB I      index I in key order as N HEX\n"
    "  users DB       the board's user database: each user's level and transfer figures\n"
    "  files DB       the board's file database: each file's area, size, downloads and\n"
    "                 description\n"
    "  exec DB [--net TYPE --station S] [--journal]\n"
    "                 operations from standard input, one per line, each answered by\n"
    "                 ok [RESULTS], err CODE (the engine's number) or err CODE REASON\n"
    "                 (the tool's own code, below); a blank line is ignored, no answer:\n"
    "                   create RECLEN KEY... (KEY: length and u or d), open, close, lock,\n"
    "                   unlock, addrec HEX, getrec N, putrec N HEX, delrec N,\n"
    "                   addkey I N HEX, delkey I N HEX, findkey I HEX, nextkey I,\n"
    "                   addvar HEX, getvar N, putvar N HEX\n"
    "                 the tool's codes, answered before the engine is called:\n";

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
    "                 failed. --dry-run says what a repair would change and changes nothing\n"
    "DB is the database's base name without extension. Exit status: 0 ok, 1 damage found,\n"
    "2 engine error (its number and text are printed), an exec line answered err, or wrong\n"
    "command line.\n";

void PrintUsage(std::ostream& out) {
  out << kUsage;
  for (const tx::txdb::ExecRefusalText& refusal : tx::txdb::kExecRefusals) {
    const int code = static_cast<int>(refusal.code);
    out << (code < 10 ? "                    " : "                   ") << code << "  "
        << refusal.meaning << "\n";
  }
  out << kUsageEnd;
}

int Usage() {
  PrintUsage(std::cerr);
  return 2;
}

bool ParseInt(std::string_view text, int& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseExecOptions(const std::vector<std::string_view>& words, tx::txdb::ExecOptions& options) {
  bool station = false;
  for (size_t i = 0; i < words.size(); ++i) {
    bool hasValue = i + 1 < words.size();
    if (words[i] == "--journal") {
      options.journal = true;
    } else if (words[i] == "--net" && hasValue && ParseInt(words[++i], options.networkType)) {
      options.network = true;
    } else if (words[i] == "--station" && hasValue && ParseInt(words[++i], options.station)) {
      station = true;
    } else {
      return false;
    }
  }
  return options.network == station;
}

bool ParseRepairOptions(const std::vector<std::string_view>& words,
                        tx::txdb::RepairOptions& options) {
  using tx::txdb::BoardLayout;
  for (size_t i = 0; i < words.size(); ++i) {
    BoardLayout named = words[i] == "--users"   ? BoardLayout::Users
                        : words[i] == "--files" ? BoardLayout::Files
                                                : BoardLayout::None;
    bool hasValue = i + 1 < words.size();
    if (named != BoardLayout::None && options.layout == BoardLayout::None) {
      options.layout = named;
    } else if (words[i] == "--dry-run") {
      options.dryRun = true;
    } else if (!(words[i] == "--wait" && hasValue && ParseInt(words[++i], options.waitSeconds) &&
                 options.waitSeconds >= 0)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  if (words.size() == 1 && words[0] == "--help") {
    PrintUsage(std::cout);
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    std::cout << "txdb " TX_VERSION "\n";
    return 0;
  }
  if (words.size() < 2) return Usage();
  std::string_view command = words[0];
  std::string_view db = words[1];
  if (command == "info" && words.size() == 2) return tx::txdb::Info(db);
  if (command == "check" && words.size() == 2) return tx::txdb::Check(db);
  if (command == "records" && words.size() == 2) return tx::txdb::Records(db);
  if (command == "keys" && words.size() == 3) return tx::txdb::Keys(db, words[2]);
  if (command == "users" && words.size() == 2) return tx::txdb::Users(db);
  if (command == "files" && words.size() == 2) return tx::txdb::Files(db);
  if (command == "exec") {
    tx::txdb::ExecOptions options;
    if (!ParseExecOptions({words.begin() + 2, words.end()}, options)) return Usage();
    return tx::txdb::Exec(std::string(db), options, std::cin);
  }
  if (command == "repair") {
    tx::txdb::RepairOptions options;
    if (!ParseRepairOptions({words.begin() + 2, words.end()}, options)) return Usage();
    return tx::txdb::Repair(db, options);
  }
  return Usage();
}
