// The one fatal-error exit of every program, and the sysop's line beside a stop over a file.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace tx::frame {

// "* ERROR * " at row 20, column 1 in light red, then `message` followed directly by the engine's
// current error code (0 before any engine operation) at row 20, column 11 in white; then the
// process ends with status 0 through its end hooks. Nothing else is closed or written.
[[noreturn]] void FatalError(std::string_view message);

// Why `path` could not be opened in `mode` (the open answered `dosError`), as the host shows it:
// not found, a directory or something else that is no plain file in its place, not readable,
// not writable where `mode` writes; else the DOS error's text.
std::string FileTrouble(std::string_view path, platform::OpenMode mode, int dosError);
// `path` as the sysop's lines show it: up to a byte 0, then "\0..." when it holds one.
std::string ShownPath(std::string_view path);
inline constexpr std::string_view kZeroInPath =
    "path not found: it holds a byte 0 (a length byte reaching past its text)";
// "PATH: " and FileTrouble on standard error, beside a message that only says the file is missing.
// A path holding a byte 0 (a board record's length byte reaching past its text) is never found:
// it is shown up to the 0, followed by "\0...", with that reason.
void TellFileTrouble(std::string_view path, platform::OpenMode mode, int dosError);

}  // namespace tx::frame
