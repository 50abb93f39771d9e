// The one fatal-error exit of every program.
#pragma once

#include <string_view>

namespace tx::frame {

// "* ERROR * " at row 20, column 1 in light red, then `message` followed directly by the engine's
// current error code (0 before any engine operation) at row 20, column 11 in white; then the
// process ends with status 0 through its end hooks. Nothing else is closed or written.
[[noreturn]] void FatalError(std::string_view message);

}  // namespace tx::frame
