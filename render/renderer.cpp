// Draws a text screen into RGBA pixels, one cell at a time.
#include "render/renderer.hpp"

#include "render/vga_font.hpp"

namespace qm {

namespace {

// The line-drawing codes, whose ninth column repeats the eighth so that
// lines and blocks join across cells.
bool RepeatsEighthColumn(uint8_t code) {
  return code >= 0xC0 && code <= 0xDF;
}

void Put(Image& image, int x, int y, Rgb colour) {
  const size_t i =
      (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
  image.rgba[i] = colour.red;
  image.rgba[i + 1] = colour.green;
  image.rgba[i + 2] = colour.blue;
  image.rgba[i + 3] = 255;
}

void DrawCell(const TextScreen& screen, int column, int row, BlinkPhase phase, Image& image) {
  const uint8_t code = screen.GlyphAt(column, row);
  const uint8_t attr = screen.AttrAt(column, row);
  // Bits 0-3 choose the ink and bits 4-6 the paper; bit 7 is masked out of the paper because it
  // means blink. So 0x9F is colour 15 on colour 1, blinking.
  const Rgb ink = screen.colours[attr & 0x0F];
  const Rgb paper = screen.colours[(attr >> 4) & 0x07];
  const bool hidden = (attr & 0x80) != 0 && phase == BlinkPhase::GlyphHidden;
  const bool cursorHere =
      screen.cursorVisible && screen.cursorColumn == column && screen.cursorRow == row;
  for (int line = 0; line < CellHeight; ++line) {
    // A hidden glyph loses its dots but keeps its paper. The cursor is laid over the row
    // afterwards, so it still shows in ink.
    const uint8_t bits = hidden ? 0 : GlyphRow(code, line);
    // Nine pixels: the glyph's eight, then the ninth.
    unsigned pixels = static_cast<unsigned>(bits) << 1;
    // The shift left bit 0 free for the ninth column, and bit 0 of bits is the eighth pixel. A
    // full row 0xFF becomes 0x1FF here, but stays 0x1FE for other codes, with paper at the right.
    if (RepeatsEighthColumn(code)) pixels |= bits & 1u;
    if (cursorHere && line >= screen.cursorFirstLine && line <= screen.cursorLastLine)
      pixels = 0x1FF;
    const int y = row * CellHeight + line;
    for (int dot = 0; dot < CellWidth; ++dot)
      Put(image, column * CellWidth + dot, y, (pixels >> (CellWidth - 1 - dot)) & 1u ? ink : paper);
  }
}

}  // namespace

Image Render(const TextScreen& screen, BlinkPhase phase) {
  Image image;
  image.width = screen.columns * CellWidth;
  image.height = screen.rows * CellHeight;
  // The size is a whole number of cells, so the loops below write each pixel once.
  image.rgba.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4);
  for (int row = 0; row < screen.rows; ++row)
    for (int column = 0; column < screen.columns; ++column)
      DrawCell(screen, column, row, phase, image);
  return image;
}

bool HasBlinkingCell(const TextScreen& screen) {
  // Only the attribute counts: a blank glyph with bit 7 set also gives true.
  for (int row = 0; row < screen.rows; ++row)
    for (int column = 0; column < screen.columns; ++column)
      if (screen.AttrAt(column, row) & 0x80) return true;
  return false;
}

}  // namespace qm
