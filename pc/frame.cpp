#include "pc/frame.hpp"

#include "pc/pc.hpp"

namespace qm {

Rgb ColourOf(const Pc& pc, int colour) {
  const DacEntry& e = pc.dac.Entry(ColourToDacEntry[colour & 0x0F]);
  return {DacToRgb(e.red), DacToRgb(e.green), DacToRgb(e.blue)};
}

Frame MakeFrame(const Pc& pc) {
  Frame frame;
  frame.columns = pc.video.Columns();
  frame.rows = pc.video.Rows();
  frame.cells.resize(static_cast<size_t>(frame.columns * frame.rows));
  std::array<Rgb, 16>& colours = frame.colours;
  for (int c = 0; c < 16; ++c) colours[c] = ColourOf(pc, c);
  for (int row = 0; row < frame.rows; ++row) {
    for (int column = 0; column < frame.columns; ++column) {
      const uint8_t attr = pc.video.AttrAt(column, row);
      const uint8_t fore = attr & 0x0F, back = (attr >> 4) & 0x07;
      frame.At(column, row) = {pc.video.CharAt(column, row), colours[fore], colours[back], fore,
                               back};
    }
  }
  frame.cursorColumn = pc.video.cursorColumn;
  frame.cursorRow = pc.video.cursorRow;
  frame.cursorVisible = !pc.video.CursorHidden() && frame.cursorColumn < frame.columns &&
                        frame.cursorRow < frame.rows;
  return frame;
}

}  // namespace qm
