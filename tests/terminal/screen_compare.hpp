// Reading what a terminal shows (decoded by libvterm): comparing it with
// what the emulated screen held (glyph through code page 437, colours
// through the standard palette, a blank's foreground free), and knowing
// when a program's screen is up.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pc/cp437.hpp"
#include "tests/terminal/pty_session.hpp"

namespace qm::testing {

using Rgb3 = std::array<uint8_t, 3>;

// The sixteen text colours of the standard palette, as 8-bit RGB.
inline Rgb3 Colour(int c) {
  static const uint8_t table[16][3] = {
      {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
      {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
      {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};
  return {table[c][0], table[c][1], table[c][2]};
}
inline Rgb3 ForeOf(const ScreenCell& cell) {
  return {cell.fore[0], cell.fore[1], cell.fore[2]};
}
inline Rgb3 BackOf(const ScreenCell& cell) {
  return {cell.back[0], cell.back[1], cell.back[2]};
}

inline bool Blank(uint8_t code) {
  return code == 0x00 || code == 0x20 || code == 0xFF;
}

// Compares one cell with code and attribute; a blank's foreground is free.
inline std::string Mismatch(const PtySession& pty, int column, int row, uint8_t code,
                            uint8_t attr) {
  const ScreenCell cell = pty.Cell(column, row);
  char where[64];
  std::snprintf(where, sizeof where, "cell %d,%d code %02X attr %02X: ", column, row, code, attr);
  if (cell.glyph != Cp437ToUnicode(code)) return where + std::string("glyph");
  if (BackOf(cell) != Colour(attr >> 4 & 7)) return where + std::string("background");
  if (!Blank(code) && ForeOf(cell) != Colour(attr & 15)) return where + std::string("foreground");
  return "";
}

// The keys probe has drawn its screen and reads keys.
inline bool KeysProbeReady(const PtySession& pty) {
  return pty.RowText(0).rfind("keys:", 0) == 0;
}

// The first menu is up: the brackets stand on its first row.
inline bool MenuShown(const PtySession& pty) {
  return pty.AltScreen() && pty.Cell(41, 5).glyph == U'[' && pty.Cell(79, 5).glyph == U']';
}

}  // namespace qm::testing
