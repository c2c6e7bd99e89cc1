// What the terminal host knows of the terminal it draws on, learned once at
// start from the terminal's answers, its name and terminfo; everything that
// draws (the frame encoder, the tty control) reads only this.
#pragma once

#include <string>

namespace qm {

// How colours reach the terminal, best first.
enum class ColourMode : unsigned char {
  Direct,      // 24-bit SGR (38;2 / 48;2) from the DAC
  Palette,     // the 16 indices; a fade reprograms the terminal's palette
  Indexed256,  // SGR 38;5 / 48;5, the nearest of the cube and the grey ramp
  Basic16,     // SGR 30-37, 90-97 ink; 40-47 (100-107 where known) paper
};

// How a program sets the terminal's palette, in Palette mode.
enum class PaletteSetter : unsigned char {
  None,
  LinuxConsole,  // ESC ] P n rrggbb, restored with ESC ] R
  Osc4,          // OSC 4 ; n ; rgb:rr/gg/bb ST, restored with OSC 104 ST
};

// How rows of a scroll region move.
enum class ScrollMethod : unsigned char {
  ScrollUpDown,  // SU / SD (CSI n S, CSI n T) inside DECSTBM margins
  LineFeed,      // LF at the region's bottom, RI at its top
  InsertDelete,  // DL / IL (CSI n M, CSI n L) inside DECSTBM margins
};

// With nothing known the profile is the safe one: 16 colours, LF/RI
// scrolling, no alternate screen, no synchronized output.
struct TerminalProfile {
  ColourMode colourMode = ColourMode::Basic16;
  PaletteSetter paletteSetter = PaletteSetter::None;
  ScrollMethod scrollMethod = ScrollMethod::LineFeed;
  bool alternateScreen = false;        // ?1049
  bool backgroundColourErase = false;  // erased cells take the pen's paper
  bool synchronizedOutput = false;     // ?2026 answered by DECRQM
  bool brightBackground = false;       // SGR 100-107
  bool kittyKeyboard = false;          // answered CSI ? u
  bool linuxConsole = false;           // the kernel's console: its font decides the glyphs
  // 90-97 turn bold on as well, and bold keeps 30-37 bright: a dark ink
  // after a bright one must turn it off (the Linux console).
  bool brightInkIsBold = false;
  // A palette change recolours only what is drawn after it (the Linux
  // framebuffer console), so the cells it touches are drawn again.
  bool repaintAfterPalette = false;
  std::string reason;  // how the profile was chosen, for the record
};

}  // namespace qm
