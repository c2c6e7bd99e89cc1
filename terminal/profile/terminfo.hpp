// The terminfo facts the profile is chosen from, for any terminal name, read
// from the compiled entries themselves (terminfo_file.cpp): no library that
// might print, or trust a corrupt entry, stands between.
#pragma once

#include <string>
#include <string_view>

namespace qm {

struct TerminfoFacts {
  bool found = false;  // the database has the entry; everything below is false or 0 otherwise
  int colours = 0;     // colors
  bool rgb = false;    // RGB: SGR 38;2 / 48;2
  bool backgroundColourErase = false;  // bce
  bool scrollForward = false;          // indn: SU
  bool scrollReverse = false;          // rin: SD
  bool insertLine = false;             // il
  bool deleteLine = false;             // dl
  bool alternateScreen = false;        // smcup
  bool canChangeColours = false;       // ccc
  bool initialiseColour = false;       // initc
  bool initialiseColourOsc4 = false;   // initc is OSC 4 ; n ; rgb:...
};

// A name fit to hand to terminfo (or to print): letters, digits and . _ + -,
// not starting with '.', at most 64 bytes. Anything else may name a path.
constexpr bool IsTerminalName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '+' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Silent: prints nothing, whatever the name; a name that is not
// IsTerminalName is not looked up. The directories are those ncurses
// searches (TERMINFO, ~/.terminfo, TERMINFO_DIRS, the system's).
TerminfoFacts LookupTerminfo(const std::string& name);
// One compiled entry's facts (legacy or 32-bit numbers, with the extended
// part); found is false for bytes that are no entry. Reads nothing outside
// entry, whatever it holds.
TerminfoFacts ParseTerminfo(std::string_view entry);

}  // namespace qm
