// Video memory and the teletype. In 40-column modes a row still takes 160
// bytes of the window, so offsets stay those of the 80-column layout.
#include "pc/video.hpp"

namespace qm {

void Video::SetMode(uint16_t mode, int tallRows) {
  mode_ = mode;
  geometry_ = GeometryOf(mode, tallRows);
  memory.fill(0);
  for (int row = 0; row < geometry_.rows; ++row)
    BlankCells(row, 0, geometry_.columns - 1, BlankAttr);
  cursorColumn = 0;
  cursorRow = 0;
  cursorStart = 6;
  cursorEnd = 7;
}

void Video::BlankCells(int row, int fromColumn, int toColumn, uint8_t attr) {
  if (row < 0 || row >= geometry_.rows) return;
  if (fromColumn < 0) fromColumn = 0;
  if (toColumn >= geometry_.columns) toColumn = geometry_.columns - 1;
  for (int column = fromColumn; column <= toColumn; ++column) {
    memory[Offset(column, row)] = ' ';
    memory[Offset(column, row) + 1] = attr;
  }
}

void Video::ScrollUp(uint8_t attr) {
  const size_t rowBytes = RowBytes;
  for (int row = 1; row < geometry_.rows; ++row) {
    for (size_t i = 0; i < static_cast<size_t>(geometry_.columns) * 2; ++i)
      memory[(row - 1) * rowBytes + i] = memory[row * rowBytes + i];
  }
  BlankCells(geometry_.rows - 1, 0, geometry_.columns - 1, attr);
}

void Video::NewLine(uint8_t attr) {
  // A cursor put below the grid stays there: clipped output never scrolls.
  if (cursorRow >= geometry_.rows) return;
  if (cursorRow + 1 == geometry_.rows) {
    ScrollUp(attr);
    cursorRow = static_cast<uint8_t>(geometry_.rows - 1);
  } else {
    ++cursorRow;
  }
}

void Video::Teletype(uint8_t ch, uint8_t attr) {
  switch (ch) {
    case 7:
      return;
    case 8:
      if (cursorColumn > 0) --cursorColumn;
      return;
    case 10:
      NewLine(attr);
      return;
    case 13:
      cursorColumn = 0;
      return;
    default:
      break;
  }
  if (OnScreen(cursorColumn, cursorRow)) {
    memory[Offset(cursorColumn, cursorRow)] = ch;
    memory[Offset(cursorColumn, cursorRow) + 1] = attr;
  }
  if (cursorColumn + 1 == geometry_.columns) {
    cursorColumn = 0;
    NewLine(attr);
  } else if (cursorColumn < 0xFF) {
    ++cursorColumn;
  }
}

}  // namespace qm
