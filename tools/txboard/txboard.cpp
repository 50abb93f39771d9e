// txboard: lays out a sample board for trying the programs, and adds files to a board's areas.
//
//   txboard init DIR                    lays out a complete sample board in DIR, a new or
//                                       empty directory
//   txboard upload BOARD AREA [DIRECTORY] [options]
//                                       adds a directory's files to a file area (mass_upload.h)
//
// Exit status of init: 0 on success, 1 when DIR holds anything or a file or a database cannot be
// written, 2 for a wrong command line; upload's are in mass_upload.h.
#include <charconv>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/output_format.h"
#include "tools/txboard/mass_upload.h"
#include "tools/txboard/sample_board.h"

namespace {

// One text for two streams: --help prints it on standard output and leaves with 0, a wrong command
// line prints it on standard error and leaves with 2. The defaults it names are not set by the
// parser below, so a changed default has to be changed here as well.
constexpr std::string_view kUsage =
    "usage: txboard init DIR\n"
    "       txboard upload BOARD AREA [DIRECTORY] [--uploader NAME] [--description TEXT]\n"
    "                      [--scan] [--dry-run] [--log FILE] [--node N] [--format json]\n"
    "  init DIR    lay out a sample board in DIR: MAKEWILD.DAT, NODEINFO.DAT, FILEAREA.DAT,\n"
    "              SECLEVEL.DAT, the areas under FILES\\ with their files, ALLUSERS and\n"
    "              ALLFILES under DB\\, BIXFER.CFG and the nodes' ACTIVITY.nnn; run the\n"
    "              programs with TX_DRIVE_C=DIR, HOMEPATH=C:\\. DIR must be new or empty:\n"
    "              a directory that holds anything is refused and left as it is\n"
    "  upload BOARD AREA [DIRECTORY]\n"
    "              add every file of DIRECTORY (default: the area's own directory) to file\n"
    "              area AREA of the board whose MAKEWILD.DAT and FILEAREA.DAT lie in BOARD,\n"
    "              as the board's uploads are added, while the nodes run; a file of another\n"
    "              directory is copied into the area's first. Each file's name upper-cased\n"
    "              (a name that is no DOS 8.3 name of at most 12 characters is skipped); a\n"
    "              name the file database holds in any area is left as it is; the\n"
    "              description from the archive's FILE_ID.DIZ, else TEXT. No caller: no time\n"
    "              credit, no user record, no activity line. The board's drives as\n"
    "              TX_DRIVE_X map them\n"
    "    --uploader NAME     the uploader of every file (default Sysop)\n"
    "    --description TEXT  the description of a file without FILE_ID.DIZ (default none)\n"
    "    --scan              run the board's SCANFILE.BAT on each file, as TXPOSTUL does\n"
    "    --dry-run           change nothing: say on standard output what a run would do\n"
    "    --log FILE          the log, appended to (default TXUPLOAD.LOG)\n"
    "    --node N            the node number the run takes on the board's network (250)\n"
    "    --format json       the summary as one JSON document (columns: as text, the default)\n"
    "              exit 0 every file added or there already, 1 files skipped or failed the\n"
    "              scan, 2 nothing done (wrong command line, board, area or directory), 3\n"
    "              stopped partway (what was added stays; run it again)\n";

// Returns the status so that main can end a wrong command line with a single return.
int Usage() {
  std::cerr << kUsage;
  return 2;
}

// The failure text comes back from InitSampleBoard through the reference; here it only gets the
// tool's name and the directory in front.
int Init(const std::string& directory) {
  std::string failure;
  if (!tx::txboard::InitSampleBoard(directory, failure)) {
    std::cerr << "txboard: " << directory << ": " << failure << "\n";
    return 1;
  }
  return 0;
}

// Succeeds only when the whole text is one number that fits Number: "12" passes, "12x" stops at
// the x and fails, and an empty text, a leading space or a plus sign fail too. On false the value
// is not to be used, since "12x" has already stored 12.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Sorts the words into options and places in one pass, so options may stand before, between or
// after the places. A repeated option keeps its last value. On false the options may be half
// filled, and main then drops them.
bool ParseUpload(const std::vector<std::string_view>& words, tx::txboard::UploadOptions& options) {
  std::vector<std::string_view> places;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // An option that needs a value but is the last word matches none of its branches and ends in
    // the "--" branch, which refuses it. A value is taken whatever it looks like: in "--log
    // --scan" the log's path is "--scan" and no scan is set.
    const bool hasValue = i + 1 < words.size();
    if (word == "--scan") {
      options.scan = true;
    } else if (word == "--dry-run") {
      options.dryRun = true;
    } else if (word == "--uploader" && hasValue) {
      options.uploader = words[++i];
    } else if (word == "--description" && hasValue) {
      options.description = words[++i];
    } else if (word == "--log" && hasValue) {
      options.logPath = words[++i];
    } else if (word == "--format" && hasValue) {
      tx::tools::OutputFormat format{};
      // A format name that parses is still refused unless it is one of the two the upload summary
      // can be written in.
      if (!tx::tools::ParseOutputFormat(words[++i], format) ||
          (format != tx::tools::OutputFormat::Columns && format != tx::tools::OutputFormat::Json)) {
        return false;
      }
      options.json = format == tx::tools::OutputFormat::Json;
    } else if (word == "--node" && hasValue) {
      if (!ParseNumber(words[++i], options.node)) return false;
    } else if (word.starts_with("--")) {
      return false;
    } else {
      places.push_back(word);
    }
  }
  // The count is tested first, so places[1] is read only when it exists. The area must be a plain
  // number that fits the type of options.area.
  if (places.size() < 2 || places.size() > 3 || !ParseNumber(places[1], options.area)) return false;
  options.board = places[0];
  // With two places the directory keeps its initial value, which the usage text describes as the
  // area's own directory.
  if (places.size() == 3) options.directory = places[2];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The views point into argv, which lasts until the program ends, so nothing needs copying here.
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  // Without arguments the command is empty, matches no branch and falls through to the usage text.
  const std::string_view command = words.empty() ? "" : words[0];
  if (command == "--help") {
    std::cout << kUsage;
    return 0;
  }
  if (command == "--version") {
    std::cout << "txboard " TX_VERSION "\n";
    return 0;
  }
  // Exactly one word must follow: "init" alone or with two directories falls through to the usage
  // text before anything is written.
  if (command == "init" && words.size() == 2) return Init(std::string(words[1]));
  if (command == "upload") {
    tx::txboard::UploadOptions options;
    // The braces build a new list without the command word, so the first place the parser meets is
    // the board.
    if (!ParseUpload({words.begin() + 1, words.end()}, options)) return Usage();
    return tx::txboard::RunUpload(options);
  }
  return Usage();
}
