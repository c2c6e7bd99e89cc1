// A frame: the emulated screen as a terminal should show it, every cell's
// glyph with its colours already resolved through the attribute mapping and
// the DAC, so a palette fade is a change of the frame like any other. Beside
// the resolved colours it keeps the text colour numbers and the 16 colours
// the DAC gives them, for a terminal whose own palette plays the DAC's part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm {

class Pc;

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// fore and back are what foreColour and backColour show through the DAC.
struct Cell {
  uint8_t ch = ' ';  // code page 437 code
  Rgb fore;
  Rgb back;
  uint8_t foreColour = 0;  // text colour number 0-15
  uint8_t backColour = 0;  // 0-7
  bool operator==(const Cell&) const = default;
};

struct Frame {
  int columns = 80;
  int rows = 25;
  // rows runs of columns cells, each row's cells one run: row r's is run
  // rowAt[r], so that a row moves by its index. rowAt is either empty (row
  // r in run r, row-major, as a frame built by hand has it) or a
  // permutation of 0 .. rows-1. Read a row through Row or At.
  std::vector<Cell> cells;
  std::vector<int> rowAt;
  bool cursorVisible = false;
  int cursorColumn = 0;  // 0-based, inside the grid when cursorVisible
  int cursorRow = 0;
  std::array<Rgb, 16> colours{};  // ColourOf each text colour number
  // MakeFrame's account of this frame against the one this Frame held
  // before: rowFrom[r] is the row of that frame whose cells row r holds now,
  // r itself where row r did not change, -1 where it was built anew. The
  // moves all go one way (up or down). serial names this frame and
  // previousSerial the one before it; 0 is none (a frame built otherwise,
  // or one of a new size), and then rowFrom means nothing.
  std::vector<int> rowFrom;
  // Of a row built anew (rowFrom -1, previousSerial not 0): the columns
  // [changedFrom, changedTo) outside which it holds the cells it held.
  std::vector<int> changedFrom;
  std::vector<int> changedTo;
  uint64_t serial = 0;
  uint64_t previousSerial = 0;
  // MakeFrame's own: the video memory the cells were built from, run by run
  // as cells are, so that a row the PC has not written since is not built
  // again; a print of each run's memory (a few of its words, mixed), so that
  // rows that differ are told apart without a compare, and how many runs
  // have a print of each of 256 kinds (printKinds), so that a row no other
  // run holds is known without a search; and the rows with an attribute
  // whose blink bit is set (cells ignore that bit).
  std::vector<uint8_t> builtFrom;
  std::vector<uint64_t> builtPrint;
  std::array<uint8_t, 256> printKinds{};
  uint64_t blinkRows = 0;
  // MakeFrame's own: each attribute's cell in colours, where byAttrKnown.
  std::array<Cell, 256> byAttr{};
  bool byAttrKnown = false;
  uint64_t dacStamp = 0;  // MakeFrame's own: the DAC's stamp colours were taken at

  int RunOf(int row) const { return rowAt.empty() ? row : rowAt[static_cast<size_t>(row)]; }
  // The columns cells of row, in order.
  const Cell* Row(int row) const { return &cells[static_cast<size_t>(RunOf(row) * columns)]; }
  Cell* Row(int row) { return &cells[static_cast<size_t>(RunOf(row) * columns)]; }
  const Cell& At(int column, int row) const {
    return cells[static_cast<size_t>(RunOf(row) * columns + column)];
  }
  Cell& At(int column, int row) {
    return cells[static_cast<size_t>(RunOf(row) * columns + column)];
  }
};

// A 6-bit DAC component as an 8-bit terminal component (63 -> 255).
constexpr uint8_t DacToRgb(uint8_t component) {
  return static_cast<uint8_t>(((component & 0x3F) * 255 + 31) / 63);
}

// The colour that text-mode colour number colour (0-15) shows now.
Rgb ColourOf(const Pc& pc, int colour);

// The screen of pc as it looks now, into a frame whose storage is reused:
// of the same size, it allocates nothing, and with the same colours it
// builds only the rows whose video memory changed since it was built,
// moving a row the memory holds elsewhere now. The blink bit is ignored:
// the cell shows its background colour 0-7 and does not blink.
void MakeFrame(const Pc& pc, Frame& into);
// The same, into a new frame.
Frame MakeFrame(const Pc& pc);

}  // namespace qm
