// The text screen drawn as the VGA draws it: 9 x 16 pixels a cell (720 x
// 400 for 80 x 25), the glyphs of the 8 x 16 font with the VGA's ninth
// column, colours through the DAC, the cursor in its scan lines. A cell is
// 9 x 16 in every mode: the 8 x 8 font of the 43- and 50-row modes is not drawn.
//
// Attribute bit 7 is taken as the VGA takes it with blinking on: the
// background stays colour 0-7 (as the terminal host shows it) and the glyph
// blinks, so one screen gives a picture for each blink phase. The cursor,
// which the VGA blinks on a faster beat of its own, is drawn in both.
//
// Invariant: an Image holds width x height RGBA pixels, row-major, alpha 255.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/frame.hpp"
#include "render/text_screen.hpp"

namespace qm {

constexpr int CellWidth = 9;
constexpr int CellHeight = 16;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  Rgb At(int x, int y) const {
    const size_t i =
        (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
  bool operator==(const Image&) const = default;
};

enum class BlinkPhase { GlyphShown, GlyphHidden };

Image Render(const TextScreen& screen, BlinkPhase phase = BlinkPhase::GlyphShown);

// Whether any cell has the blink bit, so that the phases differ.
bool HasBlinkingCell(const TextScreen& screen);

}  // namespace qm
