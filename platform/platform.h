// The host layer: the one place that calls POSIX.
//
// The system was designed for a DOS PC. This folder gives the rest of the code the DOS machine it
// expects, on a Linux host: DOS paths mapped onto host directories, file calls that answer with DOS
// error numbers, the critical-error callback, a memory budget standing for the program's free
// memory, the 25 x 80 text screen and the local keyboard, a child command run and waited for, the
// end of the process with its hooks, the machine's name on the network (host), the caller's serial
// line (serial_line), and the directories txboard makes for a sample board (directories).
// No code above this folder includes a system header or reaches the host another way (a file, a
// directory, a process, a terminal, a device): it asks platform/; the tools only print on their
// standard streams and txdb reads its operations there. One library stands beside platform/:
// post/archive_description.cpp decodes an uploaded archive with libarchive, which opens and reads
// nothing itself; it is handed the archive's bytes through the file calls of files.h. Tests reach
// the file calls through the fault seam of files.h instead of mocking the code they test, and
// lose the power through power_loss.h.
#pragma once

#include "platform/child_command.h"
#include "platform/cp437.h"
#include "platform/directories.h"
#include "platform/dos_error.h"
#include "platform/dos_path.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/memory_budget.h"
#include "platform/power_loss.h"
#include "platform/process_end.h"
#include "platform/screen.h"
#include "platform/serial_line.h"
