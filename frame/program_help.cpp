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
     "Run by the board on the caller's node after an upload, with the full path of\n"
     "the transfer program's status log (C:\\BIXFER\\STATUS.LOG), at most 255\n"
     "characters: asks the caller for a description of each file he sent, runs the\n"
     "sysop's scan batch SCANFILE.BAT, adds each file to ALLFILES, credits the\n"
     "node's time in NODEINFO.DAT and the caller's upload figures in ALLUSERS, and\n"
     "writes ACTIVITY.nnn. Reads TARNX.nnn, the upload area txsetul left in the\n"
     "working directory.\n"},
    {"txpostdl",
     "usage: txpostdl STATUS_LOG\n"
     "Run by the board on the caller's node after a download, with the full path of\n"
     "the transfer program's status log (C:\\BIXFER\\STATUS.LOG), at most 255\n"
     "characters: counts each file the caller received in its record in ALLFILES and\n"
     "in his download figures in ALLUSERS, writes ACTIVITY.nnn and erases\n"
     "STATUS.LOG.\n"},
    {"txsetul",
     "usage: txsetul CONFIG\n"
     "Run by the board on the caller's node before an upload, with the path of the\n"
     "transfer program's configuration (C:\\BIXFER\\BIXFER.CFG), at most 80\n"
     "characters: asks the caller for the file area of his uploads, leaves TARNX.nnn\n"
     "and TXACCESS.nnn in the working directory and points the configuration's -U\n"
     "line at the area's directory.\n"},
    {"txsetdl",
     "usage: txsetdl CONFIG\n"
     "Run by the board on the caller's node before a download, with the path of the\n"
     "transfer program's configuration (C:\\BIXFER\\BIXFER.CFG), at most 80\n"
     "characters: points its -U line at the working directory and tells the caller\n"
     "to start the transfer.\n"},
};

constexpr std::string_view kEnvironment =
    "The node's environment, as the board sets it:\n"
    "  HOMEPATH         the board's directory, ending in a backslash (C:\\BBS\\)\n"
    "  WCNODEID         the node number (unset: MAKEWILD.DAT's default node)\n"
    "  WCPORTID         the caller's serial port 1..4 (unset: MAKEWILD.DAT's;\n"
    "                   0: no port, a local run)\n"
    "Settings, all optional:\n"
    "  TX_DRIVE_X       the host directory that is drive X: (TX_DRIVE_C=/srv/bbs)\n"
    "  TX_COMn          serial port n's device, fd:K or telnet:K\n"
    "                   (default /dev/ttyS<n-1>)\n"
    "  TX_MEMORY_KB     the memory the program may use, in kilobytes (131072)\n"
    "  TX_SCREEN_DUMP   a file that receives the final screen\n"
    "  TX_FATAL_STATUS  1: a stop with a message of the program's own ends with a\n"
    "                   status naming its kind: 64 usage, 66 a file missing or\n"
    "                   unreadable, 70 a fatal error, 71 too little memory, 75 a\n"
    "                   database kept locked by another node (try again later)\n"
    "  TX_MACHINE_NAME, TX_NET_CONNECTION, TX_NET_MAX_CONNECTIONS, TX_NET_SERVICE\n"
    "                   what the board's network type needs from the network\n";

constexpr std::string_view kUploadSettings =
    "  TX_FILE_ID_DIZ   1: an upload without a description takes the first line\n"
    "                   of its archive's FILE_ID.DIZ\n"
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
  text += "  " + name + " --help, -h, -?   this text\n";
  text += "  " + name + " --version        the version (neither reads nor writes a file)\n";
  text += kEnvironment;
  if (program == Program::PostUl) text += kUploadSettings;
  text += "Exit status 0, or the number of a failed file operation (Runtime error N).\n"
          "See " + name + "(1).\n";
  return text;
}

}  // namespace tx::frame
