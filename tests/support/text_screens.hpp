// Text screens like the reader's, as codes, attributes and the 16 DAC
// colours the attributes pick, made into frames as MakeFrame makes them: the
// DAC scaled to a fade level as the screen services' SetBrightness does, and
// wipe steps as WipeScreen copies them. For tests that need the colour
// numbers as well as the colours (Palette mode).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/dac.hpp"
#include "pc/frame.hpp"

namespace qm::testing {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

inline std::array<DacEntry, 16> VgaTextDac() {
  Dac dac;
  dac.LoadTextPalette();
  std::array<DacEntry, 16> colours{};
  for (int c = 0; c < 16; ++c) colours[c] = dac.Entry(ColourToDacEntry[static_cast<size_t>(c)]);
  return colours;
}

struct TextScreen {
  std::vector<uint8_t> codes = std::vector<uint8_t>(ScreenColumns * ScreenRows, ' ');
  std::vector<uint8_t> attrs = std::vector<uint8_t>(ScreenColumns * ScreenRows, 0x07);
  std::array<DacEntry, 16> dac = VgaTextDac();
  bool cursorVisible = false;
  int cursorColumn = 0;
  int cursorRow = 0;

  void Put(int column, int row, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size() && column + static_cast<int>(i) < ScreenColumns; ++i) {
      const size_t at = static_cast<size_t>(row * ScreenColumns + column) + i;
      codes[at] = static_cast<uint8_t>(text[i]);
      attrs[at] = attr;
    }
  }
};

// The frame of screen with its DAC at fade level (0-63).
inline Frame FrameOf(const TextScreen& screen, int level = 63) {
  Frame frame;
  frame.cells.resize(static_cast<size_t>(ScreenColumns * ScreenRows));
  const auto faded = [level](uint8_t v) { return DacToRgb(static_cast<uint8_t>(v * level / 63)); };
  for (int c = 0; c < 16; ++c) {
    const DacEntry& e = screen.dac[static_cast<size_t>(c)];
    frame.colours[static_cast<size_t>(c)] = {faded(e.red), faded(e.green), faded(e.blue)};
  }
  for (size_t i = 0; i < frame.cells.size(); ++i) {
    const uint8_t fore = screen.attrs[i] & 15, back = (screen.attrs[i] >> 4) & 7;
    frame.cells[i] = {screen.codes[i], frame.colours[fore], frame.colours[back], fore, back};
  }
  frame.cursorVisible = screen.cursorVisible;
  frame.cursorColumn = screen.cursorColumn;
  frame.cursorRow = screen.cursorRow;
  return frame;
}

// The menu: a block-letter logo in three blues, a yellow name, a dark grey
// bar, the items in grey, the current one white on blue in red brackets, a
// key help in black on cyan. No cursor.
inline TextScreen MenuTextScreen() {
  TextScreen screen;
  const char* logo[] = {"\xDE\xDB\xDB\xDB  \xDE\xDB    \xDE\xDC  \xDC\xDB",
                        "\xDE\xDB  \xDE\xDB \xDE\xDB    \xDE\xDB\xDC\xDC\xDB\xDB",
                        "\xDE\xB2  \xDE\xDB \xDE\xB2    \xDE\xB2 \xDD\xDB\xDB",
                        "\xDE\xB1 \xDC\xDB\xDB \xDE\xB1    \xDE\xB1  \xDE\xDB",
                        "\xDE\xB0\xB1\xB2\xDC \xDE\xB0\xB0\xB1\xB2 \xDE\xB0  \xDE\xDB"};
  const uint8_t logoAttrs[] = {0x0B, 0x0B, 0x03, 0x09, 0x01};
  for (int row = 0; row < 5; ++row) screen.Put(12, 8 + row, logo[row], logoAttrs[row]);
  screen.Put(11, 16,
             "\xE9uillmoor \xE6"
             "agazine",
             0x0E);
  for (int row = 0; row < ScreenRows; ++row) screen.Put(36, row, "\xB3", 0x08);
  const char* items[] = {"QLM Magazine Editors Note",
                         "Hacking The VMBs",
                         "PCC Second Release",
                         "QLM Shorts",
                         "QLM News",
                         "Meridian Mail",
                         "Digital Telephony Passes",
                         "Tarrow The Man",
                         "Scans of 5i8-462",
                         "Another Phat Carding",
                         "A List of sites"};
  for (int k = 0; k < 11; ++k) screen.Put(43, 6 + k, items[k], k == 2 ? 0x1F : 0x07);
  screen.Put(41, 8, "[", 0x0C);
  screen.Put(71, 8, "]", 0x0C);
  screen.Put(40, 23, " Enter: read  Esc: leave ", 0x30);
  return screen;
}

// The viewer at line top of prose: a title box (rows 0-2, yellow on blue
// inside light blue half blocks), prose on rows 3-22 (grey, every ninth line
// light green), a dark grey rule, and a status row in black on cyan with the
// line number, the cursor on it.
inline TextScreen ViewerTextScreen(const std::vector<std::string>& prose, int top) {
  TextScreen screen;
  screen.Put(0, 0, std::string(ScreenColumns, '\xDC'), 0x09);
  screen.Put(0, 1, std::string(ScreenColumns, ' '), 0x1E);
  screen.Put(0, 1, "\xDB", 0x09);
  screen.Put(2, 1, "QLM issue 8 - ARTiCLE 3 of 13 [\x04] PCC Second Release", 0x1E);
  screen.Put(79, 1, "\xDB", 0x09);
  screen.Put(0, 2, std::string(ScreenColumns, '\xDF'), 0x09);
  for (int row = 0; row < 20; ++row) {
    const int line = top + row;
    if (line < static_cast<int>(prose.size()))
      screen.Put(0, 3 + row, prose[static_cast<size_t>(line)], line % 9 == 0 ? 0x0A : 0x07);
  }
  screen.Put(0, 23, std::string(ScreenColumns, '\xC4'), 0x08);
  char status[ScreenColumns + 1];
  std::snprintf(status, sizeof status, " current line - %4d", top + 1);
  screen.Put(0, 24, std::string(ScreenColumns, ' '), 0x30);
  screen.Put(0, 24, status, 0x30);
  screen.Put(51, 24, "Done-O-Meter", 0x30);
  const int filled = prose.empty() ? 0 : top * 15 / static_cast<int>(prose.size());
  screen.Put(64, 24, std::string(static_cast<size_t>(filled), '\xFE'), 0x3E);
  screen.cursorVisible = true;
  screen.cursorColumn = 20;
  screen.cursorRow = 24;
  return screen;
}

// screen after step k (0-25) of a wipe of image over it, as WipeScreen
// copies: up puts the image's first k rows at the bottom, down its last k
// rows at the top. The cursor stays screen's.
inline TextScreen WipeStep(const TextScreen& screen, const TextScreen& image, bool up, int k) {
  TextScreen step = screen;
  const size_t n = static_cast<size_t>(k * ScreenColumns);
  const size_t size = step.codes.size();
  const size_t to = up ? size - n : 0, from = up ? 0 : size - n;
  for (size_t i = 0; i < n; ++i) {
    step.codes[to + i] = image.codes[from + i];
    step.attrs[to + i] = image.attrs[from + i];
  }
  return step;
}

}  // namespace qm::testing
