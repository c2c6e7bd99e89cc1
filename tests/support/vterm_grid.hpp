// A grid of cells kept beside libvterm's state, for the decoders that hold
// their own (the strict grid, the Linux console's): its moverect and erase,
// which every such grid does alike.
#pragma once

#include <vterm.h>

#include <cstddef>
#include <vector>

namespace qm::testing {

// libvterm's moverect: the cells of src copied to dest, which may overlap it.
template <class Cell>
void MoveGridRect(std::vector<Cell>& cells, int columns, VTermRect dest, VTermRect src) {
  const std::vector<Cell> before = cells;
  for (int row = 0; row < dest.end_row - dest.start_row; ++row)
    for (int column = 0; column < dest.end_col - dest.start_col; ++column)
      cells[static_cast<size_t>((dest.start_row + row) * columns + dest.start_col + column)] =
          before[static_cast<size_t>((src.start_row + row) * columns + src.start_col + column)];
}

// libvterm's erase: every cell of rect set to blank.
template <class Cell>
void FillGridRect(std::vector<Cell>& cells, int columns, VTermRect rect, const Cell& blank) {
  for (int row = rect.start_row; row < rect.end_row; ++row)
    for (int column = rect.start_col; column < rect.end_col; ++column)
      cells[static_cast<size_t>(row * columns + column)] = blank;
}

}  // namespace qm::testing
