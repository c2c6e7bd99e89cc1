// Video memory, the current text mode and the BIOS cursor of display page 0.
//
// Invariants: every write into memory goes to an offset inside the visible
// grid of the current mode (columns x rows cells of two bytes, 160 bytes a
// row whatever the width, so a ScreenImage copied to offset 0 lands as it
// does on an 80x25 screen); the cursor position may stand anywhere the BIOS
// call can put it, and writes there are clipped, never stored. Video's own
// writes mark a row in DirtyRows only when a cell of it changes; a write of
// what a cell holds costs at most a compare. Writes straight into memory
// mark nothing: whoever reads memory for changes compares it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/video_mode.hpp"

namespace qm {

class Video {
 public:
  static constexpr size_t WindowSize = 32768;  // the colour text window at B800
  static constexpr size_t RowBytes = 160;
  static constexpr uint8_t BlankAttr = 0x07;

  std::array<uint8_t, WindowSize> memory{};

  uint16_t Mode() const { return mode_; }
  int Columns() const { return geometry_.columns; }
  int Rows() const { return geometry_.rows; }

  // BIOS mode set: blank grid in attribute 07, cursor home, shape 6-7.
  void SetMode(uint16_t mode, int tallRows);

  // Cursor, 0-based, as BIOS service 02h takes it (page 0 only).
  void SetCursorPosition(uint8_t column, uint8_t row) {
    cursorColumn = column;
    cursorRow = row;
  }
  uint8_t cursorColumn = 0;
  uint8_t cursorRow = 0;
  // Cursor shape, as services 01h and 03h give it; bit 5 of start hides it.
  uint8_t cursorStart = 6;
  uint8_t cursorEnd = 7;
  bool CursorHidden() const { return (cursorStart & 0x20) != 0; }

  // Teletype output at the cursor: 7 and 13 and 10 act, 8 moves left (not
  // past column 1), everything else draws its glyph; the last column wraps;
  // a line end or a wrap on the last row scrolls up with a blank row in attr.
  void Teletype(uint8_t ch, uint8_t attr);
  // Teletype of each character of text in turn, cell for cell the same, but
  // the glyphs up to a row's end go into memory as one run.
  void WriteText(const char* text, size_t length, uint8_t attr);
  // WriteText of one code.
  void WriteCode(uint8_t ch, uint8_t attr);

  // How many of the first limit codes come before one the teletype acts on.
  static size_t GlyphRun(const uint8_t* codes, size_t limit);

  // Blanks cells [fromColumn, toColumn] of row (0-based), clipped to the grid.
  void BlankCells(int row, int fromColumn, int toColumn, uint8_t attr);
  // Blanks the cursor's cell to the end of its row: BlankCells from there.
  void BlankToRowEnd(uint8_t attr);
  void ScrollUp(uint8_t attr);

  // Bit r: row r (0-based) changed since ClearDirtyRows.
  uint64_t DirtyRows() const { return dirtyRows_; }
  void ClearDirtyRows() { dirtyRows_ = 0; }

  uint8_t CharAt(int column, int row) const { return memory[Offset(column, row)]; }
  uint8_t AttrAt(int column, int row) const { return memory[Offset(column, row) + 1]; }
  static size_t Offset(int column, int row) {
    return static_cast<size_t>(row) * RowBytes + static_cast<size_t>(column) * 2;
  }

 private:
  void NewLine(uint8_t attr);
  // WriteText's paths: a text that would end inside the cursor's row (length
  // > 1, the cursor on the grid; under 16 codes for WriteShortInRow), and
  // runs of glyphs between the codes that act. StoreRunAtCursor stores
  // glyphs that end inside the row.
  void WriteInRow(const uint8_t* codes, size_t length, uint8_t attr);
  void WriteShortInRow(const uint8_t* codes, size_t length, uint8_t attr);
  void StoreRunAtCursor(const uint8_t* codes, size_t length, uint8_t attr);
  void WriteRuns(const uint8_t* codes, size_t length, uint8_t attr);
  bool Marked(int row) const { return (dirtyRows_ >> row & 1) != 0; }
  void Mark(int row) { dirtyRows_ |= uint64_t{1} << row; }
  // count cells of row from column, each code with attr; clipped by callers.
  void PutRun(int row, int column, const uint8_t* codes, size_t count, uint8_t attr);
  bool OnScreen(int column, int row) const {
    return column >= 0 && row >= 0 && column < geometry_.columns && row < geometry_.rows;
  }

  uint64_t dirtyRows_ = 0;
  // A row of blanks in the attribute of blankCell_'s high byte, copied out
  // by BlankCells; 0 until the first.
  std::array<uint8_t, RowBytes> blankRow_{};
  uint16_t blankCell_ = 0;
  uint16_t mode_ = 3;
  TextGeometry geometry_{80, 25};
};

}  // namespace qm
