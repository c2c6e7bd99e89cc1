// The 8 x 16 VGA text font: one glyph for each of the 256 code page 437
// codes, committed as data (render/vga_font_data.cpp, made by
// render/font_table_maker.cpp from Debian's console fonts).
//
// Invariant: a glyph is 16 rows, top first; bit 7 of a row is its leftmost
// pixel. The VGA's ninth column is the renderer's business, not the font's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qm {

constexpr int FontWidth = 8;
constexpr int FontHeight = 16;

extern const std::array<uint8_t, 4096> VgaFontData;

// Row (0-15) of the glyph of code.
inline uint8_t GlyphRow(uint8_t code, int row) {
  return VgaFontData[static_cast<size_t>(code) * FontHeight + static_cast<size_t>(row)];
}

}  // namespace qm
