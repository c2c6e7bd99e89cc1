// Colours for terminals short of 24 bits: the nearest xterm-256 index and
// the nearest ANSI colour of an RGB colour, the two orders colour numbers
// are counted in, and the text of each mode's SGR colours and palette
// sequences. Pure functions; the frame encoder keeps the state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "pc/frame.hpp"
#include "terminal/profile/terminal_profile.hpp"

namespace qm {

// VGA colour numbers count blue = 1, red = 4; SGR, xterm's OSC 4 and the
// Linux console's palette count red = 1, blue = 4. The swap of bits 0 and 2
// is its own inverse.
constexpr int VgaToAnsi(int colour) {
  return (colour & 0x0A) | (colour & 1) << 2 | (colour & 4) >> 2;
}
constexpr int AnsiToVga(int colour) {
  return VgaToAnsi(colour);
}

// OKLab: l is the perceived lightness, 0 (black) to 1 (white).
struct Lab {
  double l = 0;
  double a = 0;
  double b = 0;
};
Lab OkLab(Rgb colour);
double Chroma(const Lab& lab);
double HueDegrees(const Lab& lab);  // 0 <= hue < 360

// The standard VGA colour ANSI colour ansi (0-15) stands for.
Rgb AnsiReference(int ansi);
// What xterm-256 index 16-255 shows: the 6x6x6 cube, then the grey ramp.
Rgb Xterm256Rgb(int index);

// The nearest of indices 16-255 (0-15 are left out: terminals theme them).
// Greys stay on the grey axis and other colours off it (black aside), and
// hue weighs most, so a fade keeps its hue and darkens monotonically.
int Nearest256(Rgb colour);
// The nearest ANSI colour: greys among the four greys, other colours
// within their hue's pair (dark, bright) or black, by lightness. Without
// bright, only 0-7 (paper where SGR 100-107 are not known).
int Nearest16(Rgb colour, bool bright);

// A colour as a terminal is told it: in Direct the RGB; in the other modes
// the index it is drawn with in red, green and blue zero (an xterm-256
// index, or an ANSI colour 0-15). Two colours a terminal shows alike are
// equal.
using TermColour = Rgb;
constexpr TermColour IndexColour(int index) {
  return {static_cast<uint8_t>(index), 0, 0};
}
// colour as mode shows it, as ink or as paper. Palette mode draws the text
// colour numbers and has no RGB to map: it is not taken here.
TermColour MapColour(ColourMode mode, Rgb colour, bool paper, bool brightBackground);

// The SGR parameters of colour in mode ("38;2;r;g;b", "48;5;n", "31",
// "97", "41", "101"), written to out (at least SgrColourMax bytes); returns
// the length.
constexpr size_t SgrColourMax = 20;
size_t FormatSgrColour(char* out, ColourMode mode, bool paper, TermColour colour);

// FormatSgrColour's ink for a terminal whose bright inks (90-97) turn bold
// on as well, which its dark inks (30-37) then keep (the Linux console):
// "22;" ahead of a dark ink while bold is on, in the modes that send 30-37
// (Basic16, Palette). bold says whether it is on, and is updated. At most
// SgrColourMax bytes.
size_t FormatSgrInk(char* out, ColourMode mode, TermColour colour, bool& bold);

// The sequence that sets the terminal's palette entry ansi (0-15) to colour;
// nothing for PaletteSetter::None.
void AppendPaletteEntry(std::string& out, PaletteSetter setter, int ansi, Rgb colour);
// The sequence that gives the terminal its own palette back. A constant, so
// a signal handler may write it.
std::string_view PaletteRestore(PaletteSetter setter);

}  // namespace qm
