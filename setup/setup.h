// Transfer preparation: the two set-up programs run before the board starts the transfer
// program, and what they leave for it and for the upload post-processor.
//
// Units, bottom up:
//   file_replacement  a file replaced whole: new text beside it, committed, renamed over it
//   transfer_config   the transfer program's configuration and the rewrite of its "-U" lines
//   caller_record     the caller's user record and security level (no rights when unknown)
//   upload_setup      TXSETUL: the upload area asked of the caller, TARNX.nnn, TXACCESS.nnn
//   download_setup    TXSETDL: the current directory as upload directory, the closing line
// It owns the files it writes: the configuration file named on the command line, TARNX.nnn and
// TXACCESS.nnn in the current directory; each is replaced whole, never left half-written. It
// reads the board's configuration through frame/ and the user database through bbsdb/, and
// never changes a database record or a board file; it reaches the host only through platform/
// and the caller only through the caller console. The two programs meet the post-processors
// only through the files they leave.
#pragma once

#include "setup/caller_record.h"
#include "setup/download_setup.h"
#include "setup/file_replacement.h"
#include "setup/transfer_config.h"
#include "setup/upload_setup.h"
