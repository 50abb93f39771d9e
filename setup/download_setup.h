// The download set-up (TXSETDL): the transfer program's upload directory becomes the directory
// the program runs in, and the caller is told to start the transfer.
//
// Steps, after LoadCallerRecord (caller_record.h):
//   1. RunDownloadSetup: RewriteTransferConfig with CurrentUploadDirectory.
//   2. In the orderly end, after the databases and configuration files are closed:
//      SendClosingLine, with no line break before or after it.
// It asks the caller nothing and writes no file of its own.
#pragma once

#include <string>
#include <string_view>

namespace tx::setup {

inline constexpr std::string_view kDownloadSetupMissingConfig =
    "Can not locate BIXFER.CFG file - exiting!  ";
inline constexpr std::string_view kClosingLine = "Start BiXfer Dual Transfer On Your End Now! ";

// The working directory in the board's form ("C:\BOARD", platform::CurrentDirectoryDosForm)
// followed by one backslash, always: a drive's root, whose form already ends in one ("C:\"),
// gives two ("C:\\"): nothing of the form is taken off or changed. Outside every mapped drive
// the form is the host path, so the line names the host directory ("/srv/node5\").
std::string CurrentUploadDirectory();

void RunDownloadSetup();
void SendClosingLine();

}  // namespace tx::setup
