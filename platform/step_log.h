// The step log: the names of the steps a program takes, for the sysop and the tests.
//
// TX_STEP_LOG names a file that receives one line per step of a program's start-up and orderly
// end, appended as the step begins: after a stop the last line names the step the run was in.
// Unset: nothing is written. Not through the file calls' seam, so a test that fails file calls
// still gets its log; a log that cannot be written is named once on standard error.
#pragma once

#include <string_view>

namespace tx::platform {

// Appends `name` and a line feed to the step log when there is one.
void NoteStep(std::string_view name);

}  // namespace tx::platform
