#include "pc/frame.hpp"

#include "pc/pc.hpp"

namespace qm {

Rgb ColourOf(const Pc& pc, int colour) {
  const DacEntry& e = pc.dac.Entry(ColourToDacEntry[colour & 0x0F]);
  return {DacToRgb(e.red), DacToRgb(e.green), DacToRgb(e.blue)};
}

// Each of the 256 attributes resolved once, then a cell is a copy.
void MakeFrame(const Pc& pc, Frame& into) {
  into.columns = pc.video.Columns();
  into.rows = pc.video.Rows();
  into.cells.resize(static_cast<size_t>(into.columns * into.rows));
  std::array<Rgb, 16>& colours = into.colours;
  for (int c = 0; c < 16; ++c) colours[c] = ColourOf(pc, c);
  std::array<Cell, 256> byAttr;
  for (int attr = 0; attr < 256; ++attr) {
    const auto fore = static_cast<uint8_t>(attr & 0x0F), back = static_cast<uint8_t>(attr >> 4 & 7);
    byAttr[static_cast<size_t>(attr)] = {0, colours[fore], colours[back], fore, back};
  }
  for (int row = 0; row < into.rows; ++row) {
    const uint8_t* memory = &pc.video.memory[Video::Offset(0, row)];
    Cell* cell = &into.At(0, row);
    for (int column = 0; column < into.columns; ++column, memory += 2, ++cell) {
      *cell = byAttr[memory[1]];
      cell->ch = memory[0];
    }
  }
  into.cursorColumn = pc.video.cursorColumn;
  into.cursorRow = pc.video.cursorRow;
  into.cursorVisible =
      !pc.video.CursorHidden() && into.cursorColumn < into.columns && into.cursorRow < into.rows;
}

Frame MakeFrame(const Pc& pc) {
  Frame frame;
  MakeFrame(pc, frame);
  return frame;
}

}  // namespace qm
