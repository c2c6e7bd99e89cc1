#include "pc/frame.hpp"

#include <cstring>

#include "pc/pc.hpp"

namespace qm {

Rgb ColourOf(const Pc& pc, int colour) {
  const DacEntry& e = pc.dac.Entry(ColourToDacEntry[colour & 0x0F]);
  return {DacToRgb(e.red), DacToRgb(e.green), DacToRgb(e.blue)};
}

namespace {

void ResolveAttributes(const std::array<Rgb, 16>& colours, std::array<Cell, 256>& byAttr) {
  for (int attr = 0; attr < 256; ++attr) {
    const auto fore = static_cast<uint8_t>(attr & 0x0F), back = static_cast<uint8_t>(attr >> 4 & 7);
    byAttr[static_cast<size_t>(attr)] = {0, colours[fore], colours[back], fore, back};
  }
}

}  // namespace

// Each of the 256 attributes resolved once for the frame's colours, then a
// cell is a copy; a row
// the video memory holds further up than before is copied whole.
void MakeFrame(const Pc& pc, Frame& into) {
  std::array<Rgb, 16> colours;
  for (int c = 0; c < 16; ++c) colours[static_cast<size_t>(c)] = ColourOf(pc, c);
  const int columns = pc.video.Columns(), rows = pc.video.Rows();
  const size_t rowBytes = static_cast<size_t>(columns) * 2;
  const bool kept = into.columns == columns && into.rows == rows && colours == into.colours &&
                    into.builtFrom.size() == rowBytes * static_cast<size_t>(rows) &&
                    into.cells.size() == static_cast<size_t>(columns * rows);
  if (colours != into.colours) into.byAttrKnown = false;
  into.columns = columns;
  into.rows = rows;
  into.colours = colours;
  into.cells.resize(static_cast<size_t>(columns * rows));
  into.builtFrom.resize(rowBytes * static_cast<size_t>(rows));
  std::array<Cell, 256>& byAttr = into.byAttr;
  for (int row = 0; row < rows; ++row) {
    const uint8_t* memory = &pc.video.memory[Video::Offset(0, row)];
    uint8_t* built = &into.builtFrom[rowBytes * static_cast<size_t>(row)];
    if (kept && std::memcmp(memory, built, rowBytes) == 0) continue;
    // Rows below are still the old ones: a row scrolled up is copied.
    int from = row + 1;
    while (kept && from < rows &&
           std::memcmp(memory, &into.builtFrom[rowBytes * static_cast<size_t>(from)], rowBytes) !=
               0)
      ++from;
    if (kept && from < rows) {
      std::memcpy(built, memory, rowBytes);
      std::memcpy(&into.At(0, row), &into.At(0, from), static_cast<size_t>(columns) * sizeof(Cell));
      continue;
    }
    if (!into.byAttrKnown) {
      ResolveAttributes(colours, byAttr);
      into.byAttrKnown = true;
    }
    std::memcpy(built, memory, rowBytes);
    Cell* cell = &into.At(0, row);
    for (int column = 0; column < columns; ++column, memory += 2, ++cell) {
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
