// Video memory and the teletype. In 40-column modes a row still takes 160
// bytes of the window, so offsets stay those of the 80-column layout. Runs
// are stored whole and compared as they go: a store of the value a cell
// holds changes nothing, so only the compare decides what is marked.
#include "pc/video.hpp"

#include <cstring>

namespace qm {

namespace {

// The codes the teletype acts on instead of drawing.
constexpr bool Acts(uint8_t ch) {
  return ch == 7 || ch == 8 || ch == 10 || ch == 13;
}

}  // namespace

void Video::SetMode(uint16_t mode, int tallRows) {
  mode_ = mode;
  geometry_ = GeometryOf(mode, tallRows);
  memory.fill(0);
  for (int row = 0; row < geometry_.rows; ++row)
    BlankCells(row, 0, geometry_.columns - 1, BlankAttr);
  dirtyRows_ = ~uint64_t{0};
  cursorColumn = 0;
  cursorRow = 0;
  cursorStart = 6;
  cursorEnd = 7;
}

// The run is laid out as memory holds it, then compared and copied whole.
void Video::PutRun(int row, int column, const uint8_t* codes, size_t count, uint8_t attr) {
  uint8_t cells[RowBytes];
  for (size_t k = 0; k < count; ++k) {
    cells[2 * k] = codes[k];
    cells[2 * k + 1] = attr;
  }
  uint8_t* at = &memory[Offset(column, row)];
  if (std::memcmp(at, cells, 2 * count) == 0) return;
  std::memcpy(at, cells, 2 * count);
  dirtyRows_ |= uint64_t{1} << row;
}

void Video::FillRun(int row, int column, size_t count, uint8_t code, uint8_t attr) {
  uint8_t cells[RowBytes];
  for (size_t k = 0; k < count; ++k) {
    cells[2 * k] = code;
    cells[2 * k + 1] = attr;
  }
  uint8_t* at = &memory[Offset(column, row)];
  if (std::memcmp(at, cells, 2 * count) == 0) return;
  std::memcpy(at, cells, 2 * count);
  dirtyRows_ |= uint64_t{1} << row;
}

void Video::BlankCells(int row, int fromColumn, int toColumn, uint8_t attr) {
  if (row < 0 || row >= geometry_.rows) return;
  if (fromColumn < 0) fromColumn = 0;
  if (toColumn >= geometry_.columns) toColumn = geometry_.columns - 1;
  if (fromColumn > toColumn) return;
  FillRun(row, fromColumn, static_cast<size_t>(toColumn - fromColumn + 1), ' ', attr);
}

void Video::ScrollUp(uint8_t attr) {
  const size_t bytes = static_cast<size_t>(geometry_.columns) * 2;
  for (int row = 1; row < geometry_.rows; ++row) {
    uint8_t* to = &memory[Offset(0, row - 1)];
    const uint8_t* from = &memory[Offset(0, row)];
    if (std::memcmp(to, from, bytes) == 0) continue;
    std::memcpy(to, from, bytes);
    dirtyRows_ |= uint64_t{1} << (row - 1);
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
  if (OnScreen(cursorColumn, cursorRow)) PutRun(cursorRow, cursorColumn, &ch, 1, attr);
  if (cursorColumn + 1 == geometry_.columns) {
    cursorColumn = 0;
    NewLine(attr);
  } else if (cursorColumn < 0xFF) {
    ++cursorColumn;
  }
}

// A run ends at a code the teletype acts on or at the row's end, where the
// wrap (and a scroll on the last row) is the teletype's own. A cursor put
// beyond the last column takes the teletype's path a code at a time.
void Video::WriteText(const char* text, size_t length, uint8_t attr) {
  const auto* codes = reinterpret_cast<const uint8_t*>(text);
  size_t i = 0;
  while (i < length) {
    if (Acts(codes[i]) || cursorColumn >= geometry_.columns) {
      Teletype(codes[i++], attr);
      continue;
    }
    const size_t room = static_cast<size_t>(geometry_.columns - cursorColumn);
    const size_t limit = room < length - i ? room : length - i;
    size_t count = 0;
    while (count < limit && (codes[i + count] > 13 || !Acts(codes[i + count]))) ++count;
    if (cursorRow < geometry_.rows) PutRun(cursorRow, cursorColumn, codes + i, count, attr);
    i += count;
    if (count == room) {
      cursorColumn = 0;
      NewLine(attr);
    } else {
      cursorColumn = static_cast<uint8_t>(cursorColumn + count);
    }
  }
}

}  // namespace qm
