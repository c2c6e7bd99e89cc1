// The viewer's opening, its draw-and-key loop and the key table. Every pass
// redraws the whole window, the number and the meter through the console;
// there is no partial redraw to keep in step.
#include "shell/viewer.hpp"

#include "menu/menu_state.hpp"
#include "screen/console.hpp"
#include "screen/screen_services.hpp"
#include "shell/viewer_frame.hpp"

namespace qm {

namespace {

constexpr int FirstTextRow = 4;
constexpr int WindowRows = 20;
constexpr int StatusRow = 25;
constexpr int NumberColumn = 17;
constexpr uint8_t NumberWidth = 4;
constexpr int MeterColumn = 66;
constexpr int MeterCells = 10;
constexpr int PageStep = 16;

enum class Move : uint8_t { Leave, ToFirst, By, ToLast };

struct KeyAction {
  uint8_t code;
  Move move;
  int lines;
};

// Codes only: the scan code of an extended key and the capital letter with
// the same code act alike.
constexpr KeyAction KeyTable[] = {
    // code, move, lines; the keys with that code
    {27, Move::Leave, 0},       // Esc
    {71, Move::ToFirst, 0},     // Home, "G"
    {72, Move::By, -1},         // Up, "H"
    {73, Move::By, -PageStep},  // PgUp, "I"
    {75, Move::By, -1},         // Left, "K"
    {77, Move::By, +1},         // Right, "M"
    {79, Move::ToLast, 0},      // End, "O"
    {80, Move::By, +1},         // Down, "P"
    {81, Move::By, +PageStep},  // PgDn, "Q"
};

void DrawWindow(ArticleLine* const* lines, uint16_t lineCount, int16_t topLine) {
  for (int k = 0; k < WindowRows; ++k) {
    const int32_t line = topLine + k;
    BiosGotoXY(1, static_cast<int16_t>(FirstTextRow + k));
    ClearToLineEnd();
    if (line <= lineCount) ConsoleWrite(*lines[line - 1]);
  }
}

// The percentage truncated, then tenths: the same as 10 x topLine / lineCount
// in whole numbers. With no lines there is no position; the meter stays empty.
int LitCells(int16_t topLine, uint16_t lineCount) {
  if (lineCount == 0) return 0;
  return static_cast<int>(int32_t{MeterCells} * topLine / lineCount);
}

void DrawStatus(int16_t topLine, uint16_t lineCount) {
  SetForeground(15);
  WriteAt(NumberColumn, StatusRow, NumberText(topLine, NumberWidth));
  const int litCells = LitCells(topLine, lineCount);
  SetBackground(5);
  BiosGotoXY(MeterColumn, StatusRow);
  for (int k = 0; k < litCells; ++k) ConsoleWrite(' ');
  SetForeground(7);
  SetBackground(0);
  for (int k = litCells; k < MeterCells; ++k) ConsoleWrite(' ');
}

uint8_t ReadKeyCode() {
  const uint8_t code = WaitKey();
  return code == 0 ? WaitKey() : code;
}

void ActOnKey(uint8_t code, uint16_t lineCount, int16_t& topLine) {
  for (const KeyAction& action : KeyTable) {
    if (action.code != code) continue;
    switch (action.move) {
      case Move::Leave:
        menuState.done = true;
        break;
      case Move::ToFirst:
        topLine = 1;
        break;
      case Move::By:
        topLine = static_cast<int16_t>(topLine + action.lines);
        break;
      case Move::ToLast:
        topLine = static_cast<int16_t>(lineCount);
        break;
    }
  }
}

// In 32 bits, so a line count above 32767 still compares as unsigned. With
// no lines every move comes back to line 1: only Esc acts.
void ClampTopLine(uint16_t lineCount, int16_t& topLine) {
  if (int32_t{topLine} >= int32_t{lineCount}) topLine = static_cast<int16_t>(lineCount);
  if (topLine < 1) topLine = 1;
}

}  // namespace

void ViewArticle(ArticleLine* const* lines, uint16_t lineCount, Text heading,
                 uint8_t headingColumn) {
  int16_t topLine = 1;
  menuState.done = false;
  WipeScreen(ViewerFrame, WipeUp, 0);
  SetForeground(9);
  SetBackground(7);
  WriteAt(headingColumn, 2, heading);
  SetForeground(7);
  SetBackground(0);
  do {
    DrawWindow(lines, lineCount, topLine);
    DrawStatus(topLine, lineCount);
    menuState.lastKey = ReadKeyCode();
    ActOnKey(menuState.lastKey, lineCount, topLine);
    ClampTopLine(lineCount, topLine);
  } while (!menuState.done);
  menuState.done = false;
}

}  // namespace qm
