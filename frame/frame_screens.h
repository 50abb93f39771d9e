// The frame's own screens: the usage screen and the post-processors' "Processing: " line.
#pragma once

namespace tx::frame {

// The usage screen of the current program, then the end with status 0. The post-processors'
// screen is drawn on the screen as it is (they cleared it just before); the set-up programs'
// screen is drawn without clearing.
[[noreturn]] void ShowUsage();

// "Processing: " at row 10, column 1 in yellow, the caller's name (25 characters of the node's
// record) at row 10, column 13 in white.
void ShowProcessingLine();

}  // namespace tx::frame
