// The rows the reader leaves on the shell's screen at its end (the credits):
// the video memory's rows down to the cursor's, each as text in this
// terminal's colours after the terminal has been given back, so they stay
// in its scrollback like any program's output. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/pc.hpp"
#include "terminal/profile/terminal_profile.hpp"

namespace qm {

// Rows 1 to the cursor's (a cursor in column 1 ends the row above), each cut
// after its last cell that shows something on the start-up paper; colours
// other than startupAttr's as the profile tells them (in Palette mode the
// terminal's own palette is back, so by index); glyphs by code; each row
// ends with SGR 0 and CR LF.
std::string FinalRows(const Pc& pc, uint8_t startupAttr, const TerminalProfile& profile,
                      const std::array<std::string, 256>& glyphs);

}  // namespace qm
