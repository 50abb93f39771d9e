// The 25 x 80 text screen.
//
// One in-memory screen; a cell is a CP437 byte and an attribute (a blank cell has attribute 7).
// Rows and columns count from 1. WriteAt writes straight into the cells and never moves the
// cursor; text past column 80 is cut. EchoLocal writes at the teletype cursor with attribute 7:
// carriage return, line feed and backspace act as on a terminal (backspace only moves the cursor
// left, it erases nothing), the bell is ignored, a line feed at row 25 scrolls, and after column
// 80 the cursor goes on at the start of the next line.
// When standard output is a terminal (and neither the caller's line nor a line a TX_COM<n> setting
// names, so a caller never sees the local screen, not even before the port opens) the screen is
// mirrored there live with ANSI sequences, CP437 shown as UTF-8; otherwise nothing is written to
// standard output.
// TX_SCREEN_DUMP=FILE: EndProcess writes the final screen to FILE: 25 lines of 80 characters
// (CP437 as UTF-8), a line of 80 "-", then 25 lines of 80 hexadecimal digits, each the low four
// bits of a cell's attribute; every line ends in a line feed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tx::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
};

// Starts the screen kit: clears the cells, places the cursor at row 1, column 1, and decides
// whether to mirror to standard output.
void StartScreen();
// The caller's line is descriptor `descriptor` (a board handing the caller over as fd:0 or fd:1):
// the mirror is off when that is standard output, and the local keyboard leaves it alone when it
// is standard input.
void SetCallerLineDescriptor(int descriptor);
// True when `descriptor` is the caller's line: the descriptor given above, or the same open file.
bool IsCallerLine(int descriptor);

void WriteAt(std::string_view text, int row, int column, uint8_t attribute);
void ClearScreen();
void EchoLocal(std::string_view text);

struct SavedArea {
  int top = 0, left = 0, bottom = 0, right = 0;
  std::vector<Cell> cells;
  uint32_t reserved = 0;  // bytes taken from the memory budget
};
// Saves the rectangle (inclusive) into `area`, its cells drawn on the memory budget.
// False when the budget is short; nothing is saved then.
bool SaveArea(int top, int left, int bottom, int right, SavedArea& area);
// Puts the cells back and gives their memory back.
void RestoreArea(SavedArea& area);

Cell CellAt(int row, int column);
// Row `row` as 80 CP437 characters.
std::string RowText(int row);
int CursorRow();
int CursorColumn();

// Writes the dump to TX_SCREEN_DUMP (a host path) when it is set, never waiting (a FIFO nobody
// reads gets none); a dump that cannot be written is warned about (environment.h). EndProcess
// calls it.
// The attribute digits are lower-case hexadecimal. Byte 0 shows as a blank (see cp437.h).
void WriteScreenDump();
// Leaves the live mirror: colours reset, the terminal's cursor below the screen. EndProcess
// calls it.
void EndScreenMirror();

}  // namespace tx::platform
