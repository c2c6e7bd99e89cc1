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
// scrolling, no alternate screen, no synchronized output. Each field says
// where it is learned and how far that is trusted (answers beat names).
struct TerminalProfile {
  // The 24-bit read-back (trusted over all), XTGETTCAP RGB/Tc/colors, then
  // terminfo's RGB and colors, COLORTERM, TERM's name; tmux's client; the
  // Linux console by TERM and DA1.
  ColourMode colourMode = ColourMode::Basic16;
  // Palette mode only: the Linux console by name; OSC 4 only on the
  // terminal's own XTGETTCAP initc with terminfo's ccc (a kill leaves it set).
  PaletteSetter paletteSetter = PaletteSetter::None;
  // XTVERSION's known names and VT420+ DA2 types, else terminfo's indn/rin;
  // LF/RI where neither tells (the Linux console, which ignores SU/SD).
  ScrollMethod scrollMethod = ScrollMethod::LineFeed;
  // ?1049: a known XTVERSION name or terminfo's smcup; never GNU screen or
  // the console. A settled profile that drops it still leaves what was entered.
  bool alternateScreen = false;
  bool backgroundColourErase = false;  // terminfo's bce: erased cells take the pen's paper
  bool synchronizedOutput = false;     // ?2026, only as DECRQM answered it
  bool brightBackground = false;       // SGR 100-107: 24-bit or 16 colours and more by name
  bool kittyKeyboard = false;          // only as answered: CSI ? flags u
  // TERM=linux and no other terminal's answer: the console's font decides
  // the glyphs.
  bool linuxConsole = false;
  // 90-97 turn bold on as well, and bold keeps 30-37 bright: a dark ink
  // after a bright one must turn it off (the Linux console).
  bool brightInkIsBold = false;
  // A palette change recolours only what is drawn after it (the Linux
  // framebuffer console, by the kernel's vtcon driver; unknown counts as
  // it), so the cells it touches are drawn again.
  bool repaintAfterPalette = false;
  std::string reason;  // how the profile was chosen, for the record
};

}  // namespace qm
