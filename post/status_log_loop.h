// The per-file loop both post-processors run over the transfer program's status log.
//
// The log is opened (fatal "Can't find STATUS.LOG - aborting. " when it cannot be), then one line
// is read and handed on per pass, and the end test follows each read, so at least one line is
// read even from an empty file. Only the lines whose direction letter is the flow's own reach
// its step: "h" (a file the board sent) for TXPOSTDL, "H" (a file it received) for TXPOSTUL.
// The loop leaves the log open; TXPOSTDL closes it after its closing texts, TXPOSTUL never does.
#pragma once

#include <string_view>

#include "bbsdb/status_log.h"

namespace tx::post {

// Calls `step`(entry) for every line of the log at `path` whose direction is `direction`
// (bbsdb::kDownloadDirection or bbsdb::kUploadDirection), the names in `form`.
template <typename Step>
void ForEachStatusEntry(std::string_view path, std::string_view direction,
                        bbsdb::StatusNameForm form, Step&& step) {
  bbsdb::OpenStatusLog(path, form);
  do {
    const bbsdb::StatusLogEntry entry = bbsdb::ReadStatusEntry();
    if (entry.direction == direction) step(entry);
  } while (!bbsdb::StatusLogAtEnd());
}

}  // namespace tx::post
