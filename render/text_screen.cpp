// Builds the renderer's screen from the emulated PC or from a recorded frame.
#include "render/text_screen.hpp"

#include "pc/pc.hpp"
#include "pc/test_host.hpp"

namespace qm {

namespace {

// The columns and rows of screen must be set before this call, as visibility is judged against
// them.
void SetCursor(TextScreen& screen, int column, int row, uint8_t start, uint8_t end) {
  screen.cursorColumn = column;
  screen.cursorRow = row;
  screen.cursorVisible = (start & 0x20) == 0 && column < screen.columns && row < screen.rows;
  const std::array<int, 2> lines = CursorLines(start, end);
  screen.cursorFirstLine = lines[0];
  screen.cursorLastLine = lines[1];
}

}  // namespace

std::array<int, 2> CursorLines(uint8_t cursorStart, uint8_t cursorEnd) {
  const int start = cursorStart & 0x1F, end = cursorEnd & 0x1F;
  if (start > 7 || end > 7) return {start, end > 15 ? 15 : end};
  // Line n of the 8 covers 2n and 2n + 1. A start takes the second of its pair, except 0, which
  // stays at the top; an end takes the first. So 0-7 gives 0 to 14, and 7-6 gives 15 to 12, which
  // draws nothing.
  return {start == 0 ? 0 : 2 * start + 1, 2 * end};
}

TextScreen ScreenOf(const Pc& pc) {
  TextScreen screen;
  screen.columns = pc.video.Columns();
  screen.rows = pc.video.Rows();
  screen.cells.reserve(static_cast<size_t>(screen.columns * screen.rows * 2));
  for (int row = 0; row < screen.rows; ++row)
    for (int column = 0; column < screen.columns; ++column) {
      screen.cells.push_back(pc.video.CharAt(column, row));
      screen.cells.push_back(pc.video.AttrAt(column, row));
    }
  for (int c = 0; c < 16; ++c) screen.colours[static_cast<size_t>(c)] = ColourOf(pc, c);
  SetCursor(screen, pc.video.cursorColumn, pc.video.cursorRow, pc.video.cursorStart,
            pc.video.cursorEnd);
  return screen;
}

TextScreen ScreenOf(const PresentedFrame& frame) {
  TextScreen screen;
  screen.columns = frame.columns;
  screen.rows = frame.rows;
  screen.cells.reserve(static_cast<size_t>(screen.columns * screen.rows * 2));
  for (int row = 0; row < screen.rows; ++row) {
    // Rows of the frame lie 160 bytes apart even at 40 columns, where only the first 80 bytes are
    // taken, so cells stays packed.
    const auto rowStart = frame.screen.begin() + static_cast<long>(row) * 160;
    screen.cells.insert(screen.cells.end(), rowStart, rowStart + screen.columns * 2);
  }
  for (size_t c = 0; c < 16; ++c) {
    const DacEntry& e = frame.palette[ColourToDacEntry[c]];
    screen.colours[c] = {DacToRgb(e.red), DacToRgb(e.green), DacToRgb(e.blue)};
  }
  SetCursor(screen, frame.cursorColumn, frame.cursorRow, frame.cursorStart, frame.cursorEnd);
  return screen;
}

}  // namespace qm
