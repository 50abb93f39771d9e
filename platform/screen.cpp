/*
 * Holds one screen of cells in memory and, when the mirror is on, repeats it on the terminal. The
 * drawing functions change cells, mark the rows they touched and finish with ShowChanges, which
 * sends the marked rows whole. StartScreen decides on the mirror, and a caller's line on standard
 * output or EndScreenMirror turns it off; the cells go on working without it. Saved areas copy
 * cells out and back against the memory budget, and the final dump reads the cells alone.
 */
#include "platform/screen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/environment.h"
#include "platform/memory_budget.h"
#include "platform/serial_line.h"

namespace tx::platform {

namespace {

constexpr uint8_t kTeletypeAttribute = 7;
constexpr uint32_t kBytesPerSavedCell = 2;  // a character and an attribute, as in video memory

struct Screen {
  std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells{};
  int cursorRow = 1;
  int cursorColumn = 1;
  bool mirror = false;
  int callerLine = -1;
  // Rows changed since the mirror last showed them (index 0 is row 1).
  std::array<bool, kScreenRows> dirty{};
};

Screen screen;

bool OnScreen(int row, int column) {
  return row >= 1 && row <= kScreenRows && column >= 1 && column <= kScreenColumns;
}

// Does no range check: callers must pass a row from 1 to 25 and a column from 1 to 80, or test
// with OnScreen first.
Cell& CellRef(int row, int column) { return screen.cells[row - 1][column - 1]; }

// Compares device and inode, so two descriptors with different numbers match when they lead to the
// same file.
bool SameOpenFile(int a, int b) {
  struct stat first, second;
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// A failing write ends the transfer: a broken mirror or dump never stops the program.
void WriteAll(int descriptor, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

void WriteOut(const std::string& bytes) { WriteAll(STDOUT_FILENO, bytes); }

// The ANSI colour number of a PC colour (PC: blue 1, red 4; ANSI: red 1, blue 4).
int AnsiColour(int pcColour) {
  constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pcColour & 7];
}

// The leading 0 resets the terminal first, so blinking does not carry over from the cell before.
// Attribute 0x1F, for example, gives foreground 7 + 90 = 97 and background 4 + 40 = 44, sent as
// "0;97;44"; bit 7 adds the blink code 5.
void AppendAttribute(uint8_t attribute, std::string& out) {
  int foreground = AnsiColour(attribute & 0x0F) + ((attribute & 0x08) ? 90 : 30);
  int background = AnsiColour((attribute >> 4) & 0x07) + 40;
  out += "\x1b[0;" + std::to_string(foreground) + ";" + std::to_string(background);
  if (attribute & 0x80) out += ";5";
  out += "m";
}

void AppendCursorMove(int row, int column, std::string& out) {
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Shows the changed rows and the cursor on the terminal.
void ShowChanges() {
  // Without a mirror the marks are still cleared, since nobody will draw those rows.
  if (!screen.mirror) {
    screen.dirty.fill(false);
    return;
  }
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    if (!screen.dirty[row - 1]) continue;
    screen.dirty[row - 1] = false;
    AppendCursorMove(row, 1, out);
    // No attribute equals -1, so each row sends its colours at its first cell and afterwards only
    // where they change.
    int shownAttribute = -1;
    for (const Cell& cell : screen.cells[row - 1]) {
      if (cell.attribute != shownAttribute) AppendAttribute(cell.attribute, out);
      shownAttribute = cell.attribute;
      AppendUtf8(UnicodeOfCp437(cell.character), out);
    }
  }
  out += "\x1b[0m";
  AppendCursorMove(screen.cursorRow, screen.cursorColumn, out);
  WriteOut(out);
}

void MarkRows(int top, int bottom) {
  for (int row = top; row <= bottom; ++row) screen.dirty[row - 1] = true;
}

// The terminal is not told to scroll; all rows are marked and drawn again. The cursor row is left
// as it is.
void ScrollUp() {
  for (int row = 1; row < kScreenRows; ++row) screen.cells[row - 1] = screen.cells[row];
  screen.cells[kScreenRows - 1].fill(Cell{});
  MarkRows(1, kScreenRows);
}

void LineFeed() {
  if (screen.cursorRow == kScreenRows) {
    ScrollUp();
  } else {
    ++screen.cursorRow;
  }
}

// One character of the teletype: control characters move the cursor, others are written at it
// and the cursor moves on, to the next line after column 80.
void Teletype(uint8_t character) {
  switch (character) {
    case '\r':
      screen.cursorColumn = 1;
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (screen.cursorColumn > 1) --screen.cursorColumn;
      return;
    case 7:  // the bell has no cell
      return;
    default:
      CellRef(screen.cursorRow, screen.cursorColumn) = Cell{character, kTeletypeAttribute};
      screen.dirty[screen.cursorRow - 1] = true;
      // The wrap happens at once, not at the next character, so the cursor column stays within 1
      // to 80 and the CellRef above stays in range. A character written at row 25, column 80
      // therefore scrolls the screen immediately.
      if (++screen.cursorColumn > kScreenColumns) {
        screen.cursorColumn = 1;
        LineFeed();
      }
  }
}

void AppendDumpAttributes(std::string& out) {
  constexpr char kHex[] = "0123456789abcdef";
  for (const auto& row : screen.cells) {
    for (const Cell& cell : row) out += kHex[cell.attribute & 0x0F];
    out += '\n';
  }
}

}  // namespace

void StartScreen() {
  ClearScreen();
  screen.mirror = isatty(STDOUT_FILENO) && !IsCallerLine(STDOUT_FILENO) &&
                  !NamedAsSerialLine(STDOUT_FILENO);
  if (screen.mirror) WriteOut("\x1b[0m\x1b[2J");
  // ClearScreen has already used up its marks under the earlier mirror setting, so all rows are
  // marked again for the first full drawing.
  MarkRows(1, kScreenRows);
  ShowChanges();
}

// Can only turn the mirror off: passing -1 forgets the caller's line but does not bring the mirror
// back.
void SetCallerLineDescriptor(int descriptor) {
  screen.callerLine = descriptor;
  if (IsCallerLine(STDOUT_FILENO)) screen.mirror = false;
}

bool IsCallerLine(int descriptor) {
  if (screen.callerLine < 0) return false;
  return descriptor == screen.callerLine || SameOpenFile(descriptor, screen.callerLine);
}

void WriteAt(std::string_view text, int row, int column, uint8_t attribute) {
  if (row < 1 || row > kScreenRows) return;
  for (char c : text) {
    // Each column is tested on its own, so text may start left of the screen: "ABCDE" at column -1
    // shows "CDE" from column 1, and at column 78 it shows "ABC".
    if (OnScreen(row, column)) CellRef(row, column) = Cell{static_cast<uint8_t>(c), attribute};
    ++column;
  }
  screen.dirty[row - 1] = true;
  ShowChanges();
}

void ClearScreen() {
  for (auto& row : screen.cells) row.fill(Cell{});
  screen.cursorRow = 1;
  screen.cursorColumn = 1;
  MarkRows(1, kScreenRows);
  ShowChanges();
}

void EchoLocal(std::string_view text) {
  for (char c : text) Teletype(static_cast<uint8_t>(c));
  ShowChanges();
}

// Also false for a rectangle that is upside down or partly off the screen. `area` is emptied first
// without releasing anything, so an earlier save in it must have been restored before.
bool SaveArea(int top, int left, int bottom, int right, SavedArea& area) {
  area = SavedArea{};
  if (!OnScreen(top, left) || !OnScreen(bottom, right) || top > bottom || left > right) {
    return false;
  }
  // The corners are checked by now, so the count is at most 2000 cells. Rows 5 to 10 and columns
  // 10 to 29 make 6 x 20 = 120 cells, which reserve 240 bytes.
  uint32_t count = static_cast<uint32_t>((bottom - top + 1) * (right - left + 1));
  if (!ReserveMemory(count * kBytesPerSavedCell)) return false;
  area = SavedArea{top, left, bottom, right, {}, count * kBytesPerSavedCell};
  area.cells.reserve(count);
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) area.cells.push_back(CellRef(row, column));
  }
  return true;
}

void RestoreArea(SavedArea& area) {
  // An area that was never saved, failed to save or was already restored has no cells, so a
  // repeated call neither draws nor releases its bytes twice.
  if (area.cells.empty()) return;
  size_t next = 0;
  for (int row = area.top; row <= area.bottom; ++row) {
    for (int column = area.left; column <= area.right; ++column) {
      CellRef(row, column) = area.cells[next++];
    }
  }
  MarkRows(area.top, area.bottom);
  // The release must come before the reset, which sets `reserved` to 0.
  ReleaseMemory(area.reserved);
  area = SavedArea{};
  ShowChanges();
}

// A position off the screen reads as a blank cell, so RowText of a row outside 1 to 25 is 80
// spaces.
Cell CellAt(int row, int column) { return OnScreen(row, column) ? CellRef(row, column) : Cell{}; }

std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(CellAt(row, column).character);
  }
  return text;
}

int CursorRow() { return screen.cursorRow; }
int CursorColumn() { return screen.cursorColumn; }

void WriteScreenDump() {
  std::string path;
  if (!Setting("TX_SCREEN_DUMP", path)) return;
  // A setting that is present but empty earns a warning, while an absent one simply means no dump.
  if (path.empty()) return WarnSetting("TX_SCREEN_DUMP", "empty; no dump is written");
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) out += Cp437ToUtf8(RowText(row)) + '\n';
  out += std::string(kScreenColumns, '-') + '\n';
  AppendDumpAttributes(out);
  // Not through the file calls' seam: a test that fails every write still gets its dump. Opened
  // without waiting and written without waiting, so a FIFO nobody reads never holds up the end.
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                  0666);
  if (file < 0) {
    return WarnSetting("TX_SCREEN_DUMP", std::string("cannot be written (") +
                                             std::strerror(errno) + "); no dump is written");
  }
  WriteAll(file, out);
  close(file);
}

void EndScreenMirror() {
  if (!screen.mirror) return;
  // The line feed sent from row 25 scrolls the terminal by one line, so later output starts below
  // the picture. With the mirror then off, a second call does nothing and later drawing changes
  // only the cells.
  std::string out = "\x1b[0m";
  AppendCursorMove(kScreenRows, 1, out);
  WriteOut(out + "\r\n");
  screen.mirror = false;
}

}  // namespace tx::platform
