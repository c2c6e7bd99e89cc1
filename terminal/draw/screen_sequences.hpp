// The escape text around the frames: the bytes that take the screen and
// give it back for a profile, the bytes that bring a screen already taken up
// to a profile settled later, and the notice of a terminal too small. The
// tty control writes them; it builds none.
#pragma once

#include <string>
#include <string_view>

#include "terminal/profile/terminal_profile.hpp"

namespace qm {

// The kitty keyboard protocol's first enhancement, "disambiguate escape
// codes": pushed, the terminal sends Esc as Esc [ 27 u (the key decoder
// reads that form whether or not it was pushed). Popped at every end.
inline constexpr std::string_view KittyKeysPush = "\x1b[>1u";
inline constexpr std::string_view KittyKeysPop = "\x1b[<u";

// What the screen holds of ours beyond the frames since it was taken.
struct ScreenHeld {
  bool alternate = false;  // the alternate screen entered
  bool kittyKeys = false;  // the kitty keys pushed
};

// Taking the screen: the alternate screen where the profile has one, no
// autowrap, the cursor hidden, the pen reset, cleared; the kitty keys.
std::string EnterScreenBytes(const TerminalProfile& profile);
// What EnterScreenBytes leaves the screen holding.
ScreenHeld HeldAfterEnter(const TerminalProfile& profile);
// Giving it back: synchronized output ended, the kitty keys popped, the
// palette restored (paletteRestore), pen, autowrap and cursor back, and the
// alternate screen left, or the main one cleared where there is none. What
// held says the screen holds is undone too, whatever the profile says now.
std::string LeaveScreenBytes(const TerminalProfile& profile, std::string_view paletteRestore,
                             const ScreenHeld& held);
// The bytes that bring a taken screen holding held up to profile (the
// alternate screen entered and cleared, the kitty keys pushed); held is
// updated to what they leave.
std::string CatchUpBytes(const TerminalProfile& profile, ScreenHeld& held);

// "Quillmoor needs C x R; this terminal is C x R", alone and centred on a
// cleared screen, cut to the terminal's width.
std::string TooSmallNoticeBytes(int neededColumns, int neededRows, int terminalColumns,
                                int terminalRows);

}  // namespace qm
