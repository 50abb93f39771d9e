// The host layer: the one place that calls POSIX.
//
// The system was designed for a DOS PC. This folder gives the rest of the code the DOS machine it
// expects, on a Linux host: DOS paths mapped onto host directories, file calls that answer with DOS
// error numbers, the critical-error callback, a memory budget standing for the program's free
// memory, the 25 x 80 text screen and the local keyboard, a child command run and waited for, and
// the end of the process with its hooks.
// Nothing above this folder includes a system header; tests reach the file calls through the
// fault seam of files.h instead of mocking the code they test, and lose the power through
// power_loss.h.
#pragma once

#include "platform/child_command.h"
#include "platform/cp437.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/memory_budget.h"
#include "platform/power_loss.h"
#include "platform/process_end.h"
#include "platform/screen.h"
