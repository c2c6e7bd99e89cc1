// What the renderer draws: one text screen as the VGA holds it, glyph and
// attribute bytes of every cell, the 16 attribute colours as the DAC shows
// them now, and the cursor. Taken from a running PC or from a frame the
// test host recorded, so both draw the same.
//
// Invariants: cells holds rows x columns pairs (glyph, attribute), row-major;
// cursorFirstLine..cursorLastLine are scan lines of the 16-line cell (none
// shown when the first is past the last).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/frame.hpp"

namespace qm {

class Pc;
struct PresentedFrame;

struct TextScreen {
  int columns = 80;
  int rows = 25;
  std::vector<uint8_t> cells;
  std::array<Rgb, 16> colours{};  // text colour number -> colour through the DAC
  bool cursorVisible = false;     // shown, and inside the grid
  int cursorColumn = 0;
  int cursorRow = 0;
  int cursorFirstLine = 0;
  int cursorLastLine = -1;

  uint8_t GlyphAt(int column, int row) const { return cells[Index(column, row)]; }
  uint8_t AttrAt(int column, int row) const { return cells[Index(column, row) + 1]; }
  size_t Index(int column, int row) const {
    return (static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)) *
           2;
  }
};

// The scan lines (first, last) the VGA shows for the BIOS cursor shape:
// a shape inside the 8 lines of a CGA cell is scaled to the 16-line cell as
// the VGA BIOS's cursor emulation does (so the mode-set shape 6-7 is lines
// 13-14); a larger one is taken as it is.
std::array<int, 2> CursorLines(uint8_t cursorStart, uint8_t cursorEnd);

TextScreen ScreenOf(const Pc& pc);
TextScreen ScreenOf(const PresentedFrame& frame);

}  // namespace qm
