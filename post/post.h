// Transfer post-processing: what the two post-processors do with a finished transfer.
//
// After a transfer the board runs TXPOSTDL (files it sent) or TXPOSTUL (files it received) with
// the transfer program's status log. Each flow reads the log once, does its per-file work for the
// lines of its own direction, adds the run's totals to the caller's user record and sends the
// caller its closing texts. Units:
//   run_totals        the run's byte and file counts (never wrapping) and their statistics
//   status_log_loop   the per-file loop over the status log, shared by both flows
//   closing_texts     the three texts both flows send at the end, in each flow's wording
//   download_flow     TXPOSTDL's flow: one more download per file sent, its activity line
//   upload_area       TXPOSTUL's upload area: TARNX.nnn, its validity, its FILEAREA.DAT record
//   description_prompt  the caller's description of each uploaded file
//   archive_description the description from an uploaded archive's FILE_ID.DIZ (TX_FILE_ID_DIZ),
//                       the one unit that reads archives (libarchive)
//   upload_flow       TXPOSTUL's flow: each received file described, checked, scanned, added
//   upload_scan       TXPOSTUL's scan of each uploaded file by the sysop's SCANFILE.BAT, run as
//                     a child command with the caller's port closed around it
// The flows own only their run values. They reach the databases through bbsdb/, the board's
// files through frame/, the caller through callerlink/ and the host through platform/. A flow
// never calls the other flow: the two halves of a transfer meet only through files.
#pragma once

#include "post/archive_description.h"
#include "post/closing_texts.h"
#include "post/download_flow.h"
#include "post/description_prompt.h"
#include "post/run_totals.h"
#include "post/status_log_loop.h"
#include "post/upload_area.h"
#include "post/upload_flow.h"
#include "post/upload_scan.h"
