/*
 * Runs several nodes against one board's databases at the same time and then checks that the books
 * balance. RunSoak lays out the board, notes the starting counts, and in each round gives every
 * Node a thread of its own; in journaled rounds a further thread, Strike, may kill all current
 * runs together. A visit sends its three programs through Plan and Run, and the uploads and
 * downloads are entered in the shared Ledger, as sure when the run completed and as possible when
 * it did not. While threads run, the Ledger's `lock` guards all of it but the atomic process
 * numbers. After the last round, the rise in the counts must equal the sure entries plus some of
 * the possible ones.
 */
#include "tests/soak/soak.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "frame/board_records.h"
#include "tests/callers/caller_session.h"
#include "tests/support/run_program.h"

namespace tx::testing {

namespace {

namespace fs = std::filesystem;

// The one byte of MAKEWILD.DAT that SetOpenMode overwrites.
constexpr size_t kOpenModeOffset = 381;
// Compared with round % 3, so rounds 2, 5, 8 and so on are journaled; a soak of fewer than three
// rounds has none.
constexpr uint8_t kJournaled = 2;
// A timed kill falls 0 to 59 ms into the run.
constexpr int kKillWindowMs = 60;

// With more than four nodes, callers are shared: nodes 1 and 5 are both Sysop. Two nodes may
// therefore change one user's record at once, and the accounts are kept by name and not by node.
struct Caller {
  const char* name;
  std::vector<int> uploadAreas;
};
// The sample board's users; node n's caller is kCallers[(n - 1) % 4].
const Caller kCallers[] = {{"Sysop", {1, 2, 3}},
                           {"Alice Caller", {2, 3}},
                           {"Bob Uploader", {2, 3}},
                           {"New Caller", {3}}};

// SumOfSome relies on the comparison to see that nothing is left over.
struct Figures {
  int files = 0;
  int kb = 0;
  bool operator==(const Figures&) const = default;
};

struct UserFigures {
  Figures uploads, downloads;
};

// One caller's account: what completed runs added, and what each killed run would have added.
struct Account {
  Figures uploads, downloads;
  // Kept run by run and not as a sum, because the final check has to find which of them landed.
  std::vector<Figures> killedUploads, killedDownloads;
};

struct Ledger {
  // Indexed by the node number itself, so slot 0 stays at -1 and node numbers may go up to 63.
  std::array<std::atomic<int>, 64> running;  // per node: the process of its current run, or -1
  std::mutex lock;
  std::map<std::string, Account> accounts;
  std::set<std::string> completedUploads;
  // What any node may pick for download: the sample files, then the files of completed uploads.
  std::vector<std::pair<std::string, std::string>> downloadable;  // name, DOS path
  // Counted by file name, one for each time a run's log listed the file.
  std::map<std::string, int> completedDownloads, killedDownloads;
  SoakFigures figures;
};

struct Board {
  std::string dir;
  std::string bin;
};

// Quietly empty when the file cannot be read (unlike the tests' ReadBinaryFile): a dialog file
// may be missing for a moment while the nodes work.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string NodeDir(int node) { return "NODE" + std::to_string(node); }

// A status-log line in the transfer program's columns.
std::string StatusLine(char direction, int cps, const std::string& path) {
  char line[256];
  // The direction fills columns 1 to 19 and the speed 20 to 50, so the path starts in column 51.
  std::snprintf(line, sizeof line, "%-19c%-31d%s 0 0\r\n", direction, cps, path.c_str());
  return line;
}

// Turns "C:\FILES\UTILS\LIST.COM" into board.dir + "/FILES/UTILS/LIST.COM", in step with the
// TX_DRIVE_C that Plan sets. The path must start with the drive and a backslash; one shorter than
// three characters makes substr throw.
std::string HostPathOf(const Board& board, const std::string& dosPath) {
  std::string rest = dosPath.substr(3);  // after "C:\"
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return board.dir + "/" + rest;
}

// The upload directory of a node's configuration: its "-U" line.
std::string UploadDirectory(const Board& board, int node) {
  std::istringstream lines(ReadText(fs::path(board.dir) / NodeDir(node) / "BIXFER.CFG"));
  std::string line, directory;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The same test as for the program's own lines: a capital U in second place. The last such
    // line wins, and without one the result is empty. Callers put a file name straight after the
    // result, so the line has to end in a backslash.
    if (line.size() > 1 && line[1] == 'U') directory = line.substr(2);
  }
  return directory;
}

using Clock = std::chrono::steady_clock;

bool JournalPending(const Board& board);

// Runs while a journaled round's nodes do: whenever a journal stands in a dialog file (a node is
// inside a change), now and then every node's current run is killed at once, so that the node
// making the change dies inside it.
void Strike(const Board& board, Ledger& ledger, const std::atomic<bool>& roundOver,
            unsigned seed) {
  std::mt19937 random(seed);
  // The first strike may come 0 to 399 ms into the round.
  auto next = Clock::now() + std::chrono::milliseconds(random() % 400);
  while (!roundOver) {
    if (Clock::now() >= next && JournalPending(board)) {
      int hit = 0;
      for (std::atomic<int>& pid : ledger.running) {
        // Read once, so that the test and the kill use the same number. The slot may fall back to
        // -1 in between, and kill with -1 would signal every process this user may signal.
        int running = pid.load();
        if (running > 0 && kill(running, SIGKILL) == 0) ++hit;
      }
      std::lock_guard<std::mutex> hold(ledger.lock);
      // Adds one for the whole strike, however many runs died, and nothing if all of them had
      // ended by then.
      ledger.figures.strikes += hit > 0;
      // The next strike waits 200 to 799 ms, which leaves the nodes time to open the databases
      // again and get on with their work.
      next = Clock::now() + std::chrono::milliseconds(200 + random() % 600);
    }
    // Short, because a journal may stand for just a moment and a longer sleep would miss it.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

bool JournalPending(const Board& board) {
  for (const char* name : {"ALLFILES.DIA", "ALLUSERS.DIA"}) {
    std::string dialog = ReadText(fs::path(board.dir) / "DB" / name);
    // D0 07 in the second and third bytes means no journal, and so does a file of two bytes or
    // less, a missing one included. The cast is needed because a signed char holding D0h is
    // negative and would not equal 0xD0.
    if (dialog.size() > 2 && !(static_cast<uint8_t>(dialog[1]) == 0xD0 && dialog[2] == 0x07)) {
      return true;
    }
  }
  return false;
}

// Rewrites the whole file to change one byte, so it must run while no node does; RunSoak calls it
// before it starts the round's threads. The file must be longer than the offset.
void SetOpenMode(const Board& board, uint8_t mode) {
  fs::path makewild = fs::path(board.dir) / "MAKEWILD.DAT";
  std::string bytes = ReadText(makewild);
  bytes[kOpenModeOffset] = static_cast<char>(mode);
  WriteText(makewild, bytes);
}

// Nodes 0 to `nodes`, each (but 0) with its caller, its activity log and its own directory.
void WriteNodes(const Board& board, int nodes) {
  std::string bytes;
  // Runs from 0 to `nodes` inclusive, so that record n stands at n times the record size. Record 0
  // has no caller and gets no directory.
  for (int node = 0; node <= nodes; ++node) {
    frame::NodeInfoRecord record;
    record.callerName = node == 0 ? "" : kCallers[(node - 1) % 4].name;
    record.nodeRate = 100;
    record.markDay = 46000;
    record.markSeconds = 43200;
    auto encoded = frame::EncodeNodeInfo(record);
    bytes.append(encoded.begin(), encoded.end());
    if (node == 0) continue;
    char activity[32];
    std::snprintf(activity, sizeof activity, "ACTIVITY.%03d", node);
    if (!fs::exists(fs::path(board.dir) / activity)) {
      WriteText(fs::path(board.dir) / activity, "Activity log of node " + std::to_string(node) + "\r\n");
    }
    fs::create_directories(fs::path(board.dir) / NodeDir(node));
    // Each node needs a copy of its own, since TXSETUL is pointed at this file and Transfer then
    // reads the upload directory from it. The board's own BIXFER.CFG must already be there, or
    // copy_file throws.
    fs::copy_file(fs::path(board.dir) / "BIXFER.CFG",
                  fs::path(board.dir) / NodeDir(node) / "BIXFER.CFG",
                  fs::copy_options::overwrite_existing);
  }
  WriteText(fs::path(board.dir) / "NODEINFO.DAT", bytes);
}

ProgramResult Txdb(const Board& board, const std::vector<std::string>& arguments) {
  ProgramRun run;
  run.program = board.bin + "/txdb";
  run.arguments = arguments;
  return RunProgram(run);
}

// The rows of `txdb users` or `txdb files` after the heading, split on blanks.
std::vector<std::vector<std::string>> Rows(const std::string& output) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(output);
  std::string line;
  // Reads the heading and drops it.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string word; words >> word;) row.push_back(word);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// Users by name (the name's words joined): uploads, upload kb, downloads, download kb.
std::map<std::string, UserFigures> ReadUsers(const Board& board) {
  std::map<std::string, UserFigures> users;
  for (const auto& row : Rows(Txdb(board, {"users", board.dir + "/DB/ALLUSERS"}).standardOutput)) {
    if (row.size() < 7) continue;
    std::string name = row[1];
    // A name may have several words, which shifts the columns after it, so the figures are counted
    // from the end of the row. "Alice Caller" makes a row of 8 words: i = 2 passes (7 < 8) and
    // adds "Caller", i = 3 stops. A one-word name makes 7 and adds nothing.
    for (size_t i = 2; i + 5 < row.size(); ++i) name += " " + row[i];
    size_t n = row.size();
    users[name] = {{std::stoi(row[n - 4]), std::stoi(row[n - 3])},
                   {std::stoi(row[n - 2]), std::stoi(row[n - 1])}};
  }
  return users;
}

// Files by name: how many records carry it, and the downloads of the last.
std::map<std::string, std::pair<int, int>> ReadFiles(const Board& board) {
  std::map<std::string, std::pair<int, int>> files;
  for (const auto& row : Rows(Txdb(board, {"files", board.dir + "/DB/ALLFILES"}).standardOutput)) {
    if (row.size() < 5) continue;
    auto& entry = files[row[1]];
    // A name seen for the first time starts at 0, so more than 1 here means a doubled record,
    // which CheckFiles reports.
    entry.first += 1;
    entry.second = std::stoi(row[4]);
  }
  return files;
}

// The last bytes a caller got, control characters as \xHH.
std::string Printable(const std::string& received) {
  std::string out;
  // The size is tested first because the subtraction is unsigned: with 100 bytes, 100 - 160 would
  // wrap to a huge offset and substr would throw.
  for (char c : received.substr(received.size() > 160 ? received.size() - 160 : 0)) {
    if (c >= ' ' && c < 127) {
      out += c;
    } else {
      char hex[8];
      // The cast keeps a high byte to two digits; a negative char would print as FFFFFFE9 instead
      // of E9.
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(c));
      out += hex;
    }
  }
  return out;
}

bool Fatal(const Board& board, int node, std::string& row20) {
  std::istringstream lines(ReadText(fs::path(board.dir) / NodeDir(node) / "SCREEN.TXT"));
  std::string line;
  // Leaves row 20 in `row20`, or the last row of a shorter dump. With no dump it stays empty and
  // the run does not count as fatal.
  for (int row = 1; row <= 20 && std::getline(lines, line); ++row) row20 = line;
  return row20.find("ERROR") != std::string::npos;
}

// Used by one thread at a time, so its own members need no lock. It keeps references to the board
// and the ledger, which must outlive it. Its own generator gives a node the same series of draws
// for the same seed, whatever the other nodes do.
class Node {
 public:
  Node(const Board& board, Ledger& ledger, int node, unsigned seed)
      : board_(board), ledger_(ledger), node_(node), caller_(kCallers[(node - 1) % 4]),
        random_(seed) {}

  void Visit(bool kills, const SoakOptions& options) {
    killPercent_ = kills ? options.killPercent : 0;
    dialogueKillPercent_ = options.dialogueKillPercent;
    // Raised before anything can end the visit, so that file names made from it are not used
    // again.
    ++visit_;
    // Without a completed TXSETUL the visit ends here. A killed upload does not stop it: the
    // download follows either way.
    if (!SetUpload()) return;
    std::vector<std::string> names = Transfer();
    Upload(names);
    Download();
  }

 private:
  SessionPlan Plan(const std::string& program, const std::string& parameter) {
    SessionPlan plan;
    plan.argv = {board_.bin + "/" + program, parameter};
    plan.directory = board_.dir + "/" + NodeDir(node_);
    plan.environment = {"TX_DRIVE_C=" + board_.dir, "HOMEPATH=C:\\",
                        "WCNODEID=" + std::to_string(node_),
                        "TX_SCREEN_DUMP=" + plan.directory + "/SCREEN.TXT"};
    plan.patienceSeconds = 90;  // lock retries of eight nodes
    // The slot through which Strike finds this node's process.
    plan.runningPid = &ledger_.running[static_cast<size_t>(node_)];
    // The draw is 0 to 99, so a percentage of 20 kills about one run in five and 0 kills none.
    if (static_cast<int>(random_() % 100) < killPercent_) {
      plan.killAfterMs = static_cast<int>(random_() % kKillWindowMs);
    }
    return plan;
  }

  // Runs the session; true when it completed (not killed, no fatal line, exit 0).
  bool Run(const SessionPlan& plan, const char* what) {
    // Runs without the lock, so that the nodes' sessions really overlap. The lock is taken below
    // and is not recursive, so no caller may hold it when calling Run.
    SessionResult result = RunSession(plan);
    std::lock_guard<std::mutex> hold(ledger_.lock);
    ledger_.figures.runs += 1;
    // Status 137 (128 + 9) marks a process that died by SIGKILL from elsewhere, as in a strike,
    // which the session did not send itself.
    if (result.killed || result.status == 128 + SIGKILL) {
      ledger_.figures.killed += 1;
      return false;
    }
    std::string row20;
    std::string where = std::string(what) + " on node " + std::to_string(node_) + ", visit " +
                        std::to_string(visit_);
    if (!result.started || result.stepFailed || result.status != 0 || Fatal(board_, node_, row20)) {
      ledger_.figures.faults.push_back(where + ": status " + std::to_string(result.status) +
                                       (result.stepFailed ? ", \"" + result.failedStep + "\" never came" : "") +
                                       ", row 20: " + row20 + ", the caller got: " +
                                       Printable(result.received));
      // Counted neither as completed nor as killed. Upload and Download see the same false as for
      // a kill and list the run's figures as possible ones.
      return false;
    }
    ledger_.figures.completed += 1;
    return true;
  }

  bool KilledAtAPrompt() { return static_cast<int>(random_() % 100) < dialogueKillPercent_; }

  bool SetUpload() {
    area_ = caller_.uploadAreas[random_() % caller_.uploadAreas.size()];
    SessionPlan plan = Plan("txsetul", "C:\\" + NodeDir(node_) + "\\BIXFER.CFG");
    plan.steps = {{CallerStep::Expect, "For Choices)? "}};
    // Stands between the prompt and the answer, so the program dies while it waits for the caller.
    if (KilledAtAPrompt()) plan.steps.push_back({CallerStep::Kill, ""});
    plan.steps.push_back({CallerStep::Send, std::to_string(area_) + "\r"});
    return Run(plan, "txsetul");
  }

  // Files received into the upload directory, and the status log saying so.
  std::vector<std::string> Transfer() {
    // Read back from the configuration, so the files go where the TXSETUL run just before has
    // pointed it.
    std::string directory = UploadDirectory(board_, node_);
    std::vector<std::string> names;
    std::string log;
    sizes_.clear();
    int count = 1 + static_cast<int>(random_() % 3);
    for (int k = 0; k < count; ++k) {
      char name[16];
      // Node 3 on visit 1 makes N3V0001A.ZIP, then B and C. Node, visit and letter make the name
      // unique, which lets CheckFiles treat a second record of it as a fault.
      std::snprintf(name, sizeof name, "N%dV%04d%c.ZIP", node_, visit_, 'A' + k);
      int size = 100 + static_cast<int>(random_() % 6000);
      WriteText(HostPathOf(board_, directory + name), std::string(static_cast<size_t>(size), 'u'));
      names.push_back(name);
      // In the same order as `names`; Upload adds these up for the caller's kilobytes.
      sizes_.push_back(size);
      log += StatusLine('H', 1800, directory + name);
    }
    // Download writes its own log over this file, so the upload has to be posted first.
    WriteText(fs::path(board_.dir) / NodeDir(node_) / "STATUS.LOG", log);
    return names;
  }

  void Upload(const std::vector<std::string>& names) {
    SessionPlan plan = Plan("txpostul", "C:\\" + NodeDir(node_) + "\\STATUS.LOG");
    // A kill at a description prompt: the files before it are in, this one and the rest not.
    size_t killAt = KilledAtAPrompt() ? random_() % names.size() : names.size();
    for (size_t k = 0; k < names.size(); ++k) {
      plan.steps.push_back({CallerStep::Expect, "Press ENTER to Add File Description"});
      plan.steps.push_back({CallerStep::Send, "\r"});
      plan.steps.push_back({CallerStep::Expect, "Please Enter Your File Description Here!"});
      if (k == killAt) plan.steps.push_back({CallerStep::Kill, ""});
      plan.steps.push_back({CallerStep::Send, "Soak upload " + names[k] + "\r"});
    }
    plan.steps.push_back({CallerStep::Expect, "Updated For Any Uploads Made"});
    bool completed = Run(plan, "txpostul");
    int bytes = 0;
    for (int size : sizes_) bytes += size;
    // The bytes are summed first and divided once: files of 1000, 900 and 800 bytes give 2700 /
    // 1024 = 2 kb, where dividing file by file would give 0.
    Figures added{static_cast<int>(names.size()), bytes / 1024};
    std::lock_guard<std::mutex> hold(ledger_.lock);
    Account& account = ledger_.accounts[caller_.name];
    std::string directory = UploadDirectory(board_, node_);
    if (completed) {
      for (const std::string& name : names) {
        ledger_.completedUploads.insert(name);
        // Offered to all nodes only now; a file from a killed run may have no record whose
        // downloads could be counted.
        ledger_.downloadable.push_back({name, directory + name});
      }
      account.uploads.files += added.files;
      account.uploads.kb += added.kb;
      ledger_.figures.uploadsAdded += added.files;
    } else {
      account.killedUploads.push_back(added);
    }
  }

  void Download() {
    std::vector<std::pair<std::string, std::string>> chosen;
    {
      // Held just for the choice; it has to be free again before Run takes it.
      std::lock_guard<std::mutex> hold(ledger_.lock);
      int count = 1 + static_cast<int>(random_() % 3);
      for (int k = 0; k < count && !ledger_.downloadable.empty(); ++k) {
        // The same file may be drawn twice. It then stands twice in the log, and its bytes and its
        // count go in twice as well.
        chosen.push_back(ledger_.downloadable[random_() % ledger_.downloadable.size()]);
      }
    }
    if (chosen.empty()) return;
    std::string log;
    int bytes = 0;
    for (const auto& [name, path] : chosen) {
      // A small 'h' for a file sent to the caller, where Transfer writes a capital 'H' for one
      // received.
      log += StatusLine('h', 2400, path);
      bytes += static_cast<int>(fs::file_size(HostPathOf(board_, path)));
    }
    WriteText(fs::path(board_.dir) / NodeDir(node_) / "STATUS.LOG", log);
    SessionPlan plan = Plan("txpostdl", "C:\\" + NodeDir(node_) + "\\STATUS.LOG");
    plan.steps = {{CallerStep::Expect, "Any Downloads You Recieved!"}};
    bool completed = Run(plan, "txpostdl");
    std::lock_guard<std::mutex> hold(ledger_.lock);
    Account& account = ledger_.accounts[caller_.name];
    // A run that did not complete may still have counted its files, so these go to a separate
    // tally that only widens the range CheckFiles allows.
    for (const auto& [name, path] : chosen) {
      (completed ? ledger_.completedDownloads : ledger_.killedDownloads)[name] += 1;
    }
    Figures added{static_cast<int>(chosen.size()), bytes / 1024};
    if (completed) {
      account.downloads.files += added.files;
      account.downloads.kb += added.kb;
      ledger_.figures.downloadsCounted += added.files;
    } else {
      account.killedDownloads.push_back(added);
    }
  }

  const Board& board_;
  Ledger& ledger_;
  int node_;
  const Caller& caller_;
  std::mt19937 random_;
  int killPercent_ = 0;
  int dialogueKillPercent_ = 0;
  int visit_ = 0;
  int area_ = 0;
  std::vector<int> sizes_;
};

// True when `rest` is the sum of some of `candidates` (each used at most once); how many.
bool SumOfSome(Figures rest, const std::vector<Figures>& candidates, size_t from, int& used) {
  // Tries a candidate, then looks for the remainder among those after it, and steps back when that
  // fails. For 3 files and 5 kb out of {2,3}, {2,4}, {1,1}: {2,3} leaves {1,2}, which nothing
  // fills, then {2,4} leaves {1,1}, which fits.
  if (rest == Figures{}) return true;
  for (size_t i = from; i < candidates.size(); ++i) {
    Figures smaller{rest.files - candidates[i].files, rest.kb - candidates[i].kb};
    // Files and kilobytes must both still fit; a candidate too large in either is passed over.
    if (smaller.files < 0 || smaller.kb < 0) continue;
    if (SumOfSome(smaller, candidates, i + 1, used)) {
      // Raised only on the way back from a match, so failed tries add nothing. The caller has to
      // start it at 0.
      ++used;
      return true;
    }
  }
  return false;
}

// Takes no lock, so it must be called when the round's threads have been joined.
void CheckDatabases(const Board& board, SoakFigures& figures) {
  for (const char* name : {"ALLUSERS", "ALLFILES"}) {
    ProgramResult check = Txdb(board, {"check", board.dir + "/DB/" + name});
    figures.checks += 1;
    if (check.exitStatus != 0) {
      figures.faults.push_back(std::string("txdb check ") + name + ": " + check.standardOutput +
                               check.standardError);
    }
  }
}

void CheckFiles(const Board& board, Ledger& ledger,
                const std::map<std::string, std::pair<int, int>>& before) {
  auto after = ReadFiles(board);
  auto& faults = ledger.figures.faults;
  for (const auto& [name, entry] : after) {
    if (entry.first > 1) faults.push_back(name + " is in ALLFILES " + std::to_string(entry.first) + " times");
  }
  for (const std::string& name : ledger.completedUploads) {
    if (!after.count(name)) faults.push_back("completed upload " + name + " missing from ALLFILES");
  }
  for (const auto& [name, entry] : after) {
    // A file uploaded during the soak is not in the first snapshot and starts from 0.
    int was = before.count(name) ? before.at(name).second : 0;
    int completed = ledger.completedDownloads.count(name) ? ledger.completedDownloads.at(name) : 0;
    int killed = ledger.killedDownloads.count(name) ? ledger.killedDownloads.at(name) : 0;
    int rose = entry.second - was;
    // With 2 completed and 1 killed download, a rise of 2 or 3 passes. Less means a lost count,
    // more means one counted twice.
    if (rose < completed || rose > completed + killed) {
      faults.push_back(name + ": downloads rose by " + std::to_string(rose) + ", completed " +
                       std::to_string(completed) + ", killed " + std::to_string(killed));
    }
  }
}

void CheckCallers(Ledger& ledger, const std::map<std::string, UserFigures>& before,
                  const std::map<std::string, UserFigures>& after) {
  for (const auto& [name, account] : ledger.accounts) {
    // Without both snapshots there is no rise to compute, so the caller is reported and passed
    // over.
    if (!before.count(name) || !after.count(name)) {
      ledger.figures.faults.push_back("caller " + name + " not in ALLUSERS");
      continue;
    }
    const UserFigures& was = before.at(name);
    const UserFigures& is = after.at(name);
    const std::pair<const char*, std::pair<Figures, Figures>> kinds[] = {
        {"uploads", {account.uploads, {is.uploads.files - was.uploads.files, is.uploads.kb - was.uploads.kb}}},
        {"downloads", {account.downloads, {is.downloads.files - was.downloads.files, is.downloads.kb - was.downloads.kb}}}};
    for (const auto& [kind, figures] : kinds) {
      const auto& [completed, rose] = figures;
      const auto& killed = std::string(kind) == "uploads" ? account.killedUploads : account.killedDownloads;
      int used = 0;
      // What the completed runs do not explain. A rise of 7 files and 12 kb with 5 and 9 completed
      // leaves 2 and 3, which must be the exact sum of whole killed runs; a part of one does not
      // pass. A negative remainder means a completed run was lost.
      Figures rest{rose.files - completed.files, rose.kb - completed.kb};
      if (rest.files >= 0 && rest.kb >= 0 && SumOfSome(rest, killed, 0, used)) {
        ledger.figures.killedRunsThatLanded += used;
        continue;
      }
      ledger.figures.faults.push_back(name + "'s " + kind + " rose by " +
                                      std::to_string(rose.files) + " files, " + std::to_string(rose.kb) +
                                      " kb; completed runs give " + std::to_string(completed.files) +
                                      " files, " + std::to_string(completed.kb) + " kb, " +
                                      std::to_string(killed.size()) + " runs killed");
    }
  }
}

}  // namespace

SoakFigures RunSoak(const SoakOptions& options) {
  Board board{options.boardDir, options.binDir};
  Ledger ledger;
  // Done before any thread starts, as Strike would take another value above 0 for a process to
  // kill.
  for (std::atomic<int>& pid : ledger.running) pid = -1;
  ProgramRun layout;
  layout.program = board.bin + "/txboard";
  layout.arguments = {"init", board.dir};
  if (RunProgram(layout).exitStatus != 0) {
    ledger.figures.faults.push_back("txboard init failed");
    return ledger.figures;
  }
  // Comes after the board is laid out, whose BIXFER.CFG it copies, while the two snapshots below
  // must be taken before the first run changes a count.
  WriteNodes(board, options.nodes);
  const auto usersBefore = ReadUsers(board);
  const auto filesBefore = ReadFiles(board);
  {
    // The sample board's own files can be downloaded from the start.
    const std::pair<const char*, const char*> sample[] = {
        {"README.TXT", "C:\\FILES\\GENERAL\\README.TXT"}, {"LIST.COM", "C:\\FILES\\UTILS\\LIST.COM"}};
    for (const auto& [name, path] : sample) ledger.downloadable.push_back({name, path});
  }
  // Filled completely before the first thread starts, because the threads keep references to its
  // elements and growth would move them. The nodes live through all rounds, so visit numbers and
  // random draws carry on.
  std::vector<Node> nodes;
  for (int n = 1; n <= options.nodes; ++n) {
    // Seed 1 gives the nodes 1001, 1002 and so on, and seed 2 starts from 2001, so neighbouring
    // seeds share no series while there are fewer than 1000 nodes.
    nodes.emplace_back(board, ledger, n, options.seed * 1000 + static_cast<unsigned>(n));
  }
  for (int round = 0; round < options.rounds; ++round) {
    uint8_t mode = static_cast<uint8_t>(round % 3);
    SetOpenMode(board, mode);
    std::vector<std::thread> running;
    for (Node& node : nodes) {
      running.emplace_back([&node, &options, mode] {
        // Timed kills are allowed in journaled rounds alone; kills at a prompt happen in all of
        // them.
        for (int v = 0; v < options.visitsPerRound; ++v) node.Visit(mode == kJournaled, options);
      });
    }
    std::atomic<bool> roundOver = false;
    std::thread striker;
    if (mode == kJournaled && options.strikes) {
      striker = std::thread(Strike, std::cref(board), std::ref(ledger), std::cref(roundOver),
                            options.seed + static_cast<unsigned>(round));
    }
    for (std::thread& t : running) t.join();
    // Set after the nodes are joined, so that strikes go on as long as any node works. Strike has
    // no other way to end, so the join below would wait for ever without it.
    roundOver = true;
    if (striker.joinable()) striker.join();
    // Once per round, so that damage shows up in the open mode that caused it.
    CheckDatabases(board, ledger.figures);
  }
  // The ledger covers all rounds, so the counts are compared once, against the snapshots from
  // before the first.
  CheckFiles(board, ledger, filesBefore);
  CheckCallers(ledger, usersBefore, ReadUsers(board));
  return ledger.figures;
}

}  // namespace tx::testing
