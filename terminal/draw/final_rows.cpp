// The end's rows as text: one SGR 0 before each change of attribute, then
// the ink and paper that differ from the start-up attribute's.
#include "terminal/draw/final_rows.hpp"

#include <algorithm>

#include "pc/frame.hpp"
#include "terminal/draw/colour_mode.hpp"

namespace qm {

namespace {

// A colour as this terminal is told it. The palette is the terminal's own
// again by then, so Palette mode names the colour's index.
void AppendColour(std::string& out, const TerminalProfile& profile, bool paper, int colour,
                  const Rgb& rgb) {
  const TermColour shown =
      profile.colourMode == ColourMode::Palette
          ? IndexColour(VgaToAnsi(colour))
          : MapColour(profile.colourMode, rgb, paper, profile.brightBackground);
  char sgr[SgrColourMax + 4] = "\x1b[";
  const size_t size = 2 + FormatSgrColour(sgr + 2, profile.colourMode, paper, shown);
  sgr[size] = 'm';
  out.append(sgr, size + 1);
}

}  // namespace

std::string FinalRows(const Pc& pc, uint8_t startupAttr, const TerminalProfile& profile,
                      const std::array<std::string, 256>& glyphs) {
  startupAttr &= 0x7F;
  int lastRow = pc.video.cursorRow - (pc.video.cursorColumn == 0 ? 1 : 0);
  lastRow = std::min(lastRow, pc.video.Rows() - 1);
  std::string out;
  for (int row = 0; row <= lastRow; ++row) {
    int end = pc.video.Columns();
    auto blank = [&](int column) {
      const uint8_t ch = pc.video.CharAt(column, row);
      const uint8_t attr = pc.video.AttrAt(column, row);
      return (ch == ' ' || ch == 0 || ch == 0xFF) && ((attr ^ startupAttr) & 0x70) == 0;
    };
    while (end > 0 && blank(end - 1)) --end;
    int lastAttr = -1;
    for (int column = 0; column < end; ++column) {
      const uint8_t attr = pc.video.AttrAt(column, row) & 0x7F;
      if (attr != lastAttr) {
        out += "\x1b[0m";
        if (attr != startupAttr) {
          AppendColour(out, profile, false, attr & 0x0F, ColourOf(pc, attr & 0x0F));
          if ((attr & 0x70) != (startupAttr & 0x70))
            AppendColour(out, profile, true, attr >> 4, ColourOf(pc, attr >> 4));
        }
        lastAttr = attr;
      }
      out += glyphs[pc.video.CharAt(column, row)];
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

}  // namespace qm
