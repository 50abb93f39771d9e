// The one fatal-error exit of every program, the exit status of each stop with a message of
// the program's own, and the sysop's line beside a stop over a file.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace tx::frame {

// The kinds of stop with a message of the program's own. As on the board each ends with status
// 0, so the screen is the only report; with the host setting TX_FATAL_STATUS=1 each ends with
// the status given here (sysexits.h's numbers, apart from every DOS error and run-time error
// number an unguarded I/O failure ends with), so a script or a monitor can tell them apart.
enum class StopKind {
  Usage = 64,        // the usage screen: the program was called without its parameter
  MissingFile = 66,  // a file the run needs is missing or unreadable: a configuration file, the
                     // transfer program's configuration or status log, TARNX.nnn
  Failure = 70,      // any other fatal error: a database step, the engine's start
  Memory = 71,       // not enough memory (TX_MEMORY_KB) for the page buffer or a buffer
  Busy = 75,         // another node kept a database locked past every retry: try again later
};

// Reads TX_FATAL_STATUS once, at the start of the run: 1 on; unset, empty or 0 off; any other
// value is named on standard error and taken as off.
void ReadFatalStatusSetting();
// The exit status of a stop of `kind`: 0, or with TX_FATAL_STATUS=1 the kind's number.
int StopStatus(StopKind kind);
// Ends the process through its end hooks with StopStatus(kind), after the stop's own message.
[[noreturn]] void StopProgram(StopKind kind);

// A database's lock retries ran out: the change fails, and the fatal error that reports the
// operation that failed ends as StopKind::Busy.
void NoteLockGivenUp();

// "* ERROR * " at row 20, column 1 in light red, then `message` followed directly by the engine's
// current error code (0 before any engine operation) at row 20, column 11 in white; then the
// process ends through its end hooks with StopStatus(kind) (StopKind::Busy for a Failure after
// the lock retries ran out). Nothing else is closed or written.
[[noreturn]] void FatalError(std::string_view message, StopKind kind = StopKind::Failure);

// Why `path` could not be opened in `mode` (the open answered `dosError`), as the host shows it:
// not found, a directory or something else that is no plain file in its place, not readable,
// not writable where `mode` writes; else the DOS error's text.
std::string FileTrouble(std::string_view path, platform::OpenMode mode, int dosError);
// `path` holds a byte 0 (a board record's length byte reaching past its text): it names no file,
// never the one its text up to the 0 would name on the host.
bool HoldsZero(std::string_view path);
// `path` as the sysop's lines show it: up to a byte 0, then "\0..." when it holds one.
std::string ShownPath(std::string_view path);
inline constexpr std::string_view kZeroInPath =
    "path not found: it holds a byte 0 (a length byte reaching past its text)";
// "PATH: " and FileTrouble on standard error, beside a message that only says the file is missing.
// A path holding a byte 0 (a board record's length byte reaching past its text) is never found:
// it is shown up to the 0, followed by "\0...", with that reason.
void TellFileTrouble(std::string_view path, platform::OpenMode mode, int dosError);

}  // namespace tx::frame
