// Video modes of the emulated adapter: which BIOS modes are text modes and
// what grid each one gives. The 43/50-row flag rides in the high byte of a
// mode number, as the start-up mode carries it.
#pragma once

#include <cstdint>

namespace qm {

// Set in a mode number when the 8x8 font gives 43 (EGA) or 50 (VGA) rows.
constexpr uint16_t Font8x8 = 0x100;

struct TextGeometry {
  int columns;
  int rows;
};

// Modes 0-3 and 7; everything else (the graphics modes) is not text.
constexpr bool IsTextMode(uint8_t mode) {
  return mode <= 3 || mode == 7;
}

// tallRows is what the 8x8 font gives on this adapter: 43 or 50.
constexpr TextGeometry GeometryOf(uint16_t mode, int tallRows) {
  const uint8_t base = static_cast<uint8_t>(mode & 0xFF);
  const int columns = (base == 0 || base == 1) ? 40 : 80;
  const int rows = (mode & Font8x8) ? tallRows : 25;
  return {columns, rows};
}

}  // namespace qm
