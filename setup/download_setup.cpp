/*
 * Puts the directory the program runs in into the transfer program's configuration; the closing
 * line to the caller is a separate call, made later.
 */
#include "setup/download_setup.h"

#include "callerlink/caller_console.h"
#include "frame/program.h"
#include "platform/dos_path.h"
#include "setup/transfer_config.h"

namespace tx::setup {

std::string CurrentUploadDirectory() { return platform::CurrentDirectoryDosForm() + '\\'; }

void RunDownloadSetup() {
  RewriteTransferConfig(frame::TransferConfigPath, CurrentUploadDirectory(),
                        kDownloadSetupMissingConfig);
}

void SendClosingLine() { callerlink::SendToCaller(kClosingLine); }

}  // namespace tx::setup
