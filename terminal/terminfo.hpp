// The terminfo facts the profile is chosen from, for any terminal name. Two
// implementations, one chosen by the build: terminfo_tinfo.cpp reads the
// system's database through libtinfo, terminfo_none.cpp (when libtinfo's
// headers are absent) knows no terminal at all.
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
// IsTerminalName is not looked up.
TerminfoFacts LookupTerminfo(const std::string& name);

}  // namespace qm
