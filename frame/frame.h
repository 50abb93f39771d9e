// The tool frame: what the four programs share around their own work.
//
// It owns the process-wide values set once at start-up (which program runs, its command-line
// parameter, HomePath, NodeNumber, ComPort), the board's configuration records and the readers
// that fill them, the fatal-error exit, the usage screens and the frame's steps of the start-up
// sequences and the orderly end. The sequences themselves are the programs' main bodies
// (programs/): each lists its phases of steps in order, the frame's among them
// (programs/steps.h). The frame never touches the databases or the serial port; it reaches the
// host only through platform/ and reads the engine's status only for the code FatalError shows.
#pragma once

#include "frame/board_files.h"
#include "frame/board_records.h"
#include "frame/fatal_error.h"
#include "frame/frame_screens.h"
#include "frame/node_environment.h"
#include "frame/program.h"
#include "frame/program_help.h"
#include "frame/screen_attributes.h"
#include "frame/upload_credit.h"
