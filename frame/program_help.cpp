#include "frame/program_help.h"

namespace tx::frame {

namespace {

struct ProgramHelp {
  std::string_view name;
  std::string_view usage;
};

// In the order of Program.
constexpr ProgramHelp kHelp[] = {
    {"txpostul",
     "usage: txpostul STATUS_LOG\n"
     "Run by the board on the caller's node after an upload, with the full path of the\n"
     "transfer program's status log (C:\\BIXFER\\STATUS.LOG), at most 255 characters: asks the\n"
     "caller for a description of each file he sent, runs the sysop's scan batch SCANFILE.BAT,\n"
     "adds each file to ALLFILES, credits the node's time in NODEINFO.DAT and the caller's\n"
     "upload figures in ALLUSERS, and writes ACTIVITY.nnn. Reads TARNX.nnn, the upload area\n"
     "txsetul left in the working directory.\n"},
    {"txpostdl",
     "usage: txpostdl STATUS_LOG\n"
     "Run by the board on the caller's node after a download, with the full path of the\n"
     "transfer program's status log (C:\\BIXFER\\STATUS.LOG), at most 255 characters: counts\n"
     "each file the caller received in its record in ALLFILES and in his download figures in\n"
     "ALLUSERS, writes ACTIVITY.nnn and erases STATUS.LOG.\n"},
    {"txsetul",
     "usage: txsetul CONFIG\n"
     "Run by the board on the caller's node before an upload, with the path of the transfer\n"
     "program's configuration (C:\\BIXFER\\BIXFER.CFG), at most 80 characters: asks the caller\n"
     "for the file area of his uploads, leaves TARNX.nnn and TXACCESS.nnn in the working\n"
     "directory and points the configuration's -U line at the area's directory.\n"},
    {"txsetdl",
     "usage: txsetdl CONFIG\n"
     "Run by the board on the caller's node before a download, with the path of the transfer\n"
     "program's configuration (C:\\BIXFER\\BIXFER.CFG), at most 80 characters: points its -U\n"
     "line at the working directory and tells the caller to start the transfer.\n"},
};

constexpr std::string_view kEnvironment =
    "The node's environment, as the board sets it:\n"
    "  HOMEPATH         the board's directory, with its trailing backslash (C:\\BBS\\)\n"
    "  WCNODEID         the node number (unset: MAKEWILD.DAT's default node)\n"
    "  WCPORTID         the caller's serial port 1..4 (unset: MAKEWILD.DAT's; 0: a local run)\n"
    "Settings, all optional:\n"
    "  TX_DRIVE_X       the host directory that is drive X: (TX_DRIVE_C=/srv/bbs)\n"
    "  TX_COMn          the device of serial port n, fd:K or telnet:K (default /dev/ttyS<n-1>)\n"
    "  TX_MEMORY_KB     the memory the program may use, in kilobytes (131072)\n"
    "  TX_SCREEN_DUMP   a file that receives the final screen\n"
    "  TX_FATAL_STATUS  1: a stop with a message of the program's own ends with a status\n"
    "                   naming its kind: 64 usage, 66 a file missing or unreadable, 70 a fatal\n"
    "                   error, 71 too little memory, 75 a database kept locked (try again)\n"
    "  TX_MACHINE_NAME, TX_NET_CONNECTION, TX_NET_MAX_CONNECTIONS, TX_NET_SERVICE\n"
    "                   what the board's network type needs from the network\n";

constexpr std::string_view kUploadSettings =
    "  TX_FILE_ID_DIZ   1: an upload without a description takes its archive's FILE_ID.DIZ\n"
    "  COMSPEC, PATH    how SCANFILE.BAT is run, and where it is looked for\n";

}  // namespace

bool IsHelpOrVersionWord(std::string_view parameter) {
  return parameter == "--help" || parameter == "-h" || parameter == "-?" ||
         parameter == "--version";
}

std::string HelpOrVersionText(Program program, std::string_view parameter) {
  const ProgramHelp& help = kHelp[static_cast<int>(program)];
  const std::string name(help.name);
  if (parameter == "--version") return name + " " + std::string(kTxVersion) + "\n";
  std::string text(help.usage);
  text += "  " + name + " --help, -h, -?   this text; " + name +
          " --version   the version (neither touches a file)\n";
  text += kEnvironment;
  if (program == Program::PostUl) text += kUploadSettings;
  text += "Exit status 0, or the number of a failed file operation (Runtime error N). See " +
          name + "(1).\n";
  return text;
}

}  // namespace tx::frame
