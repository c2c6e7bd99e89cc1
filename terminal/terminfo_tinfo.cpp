// Terminfo through libtinfo. term.h defines macros with common names
// (lines, columns, bell ...), so it is included here, last, and nowhere
// else. The entry is loaded, read and freed again, leaving cur_term as it
// was.
#include <cstring>

#include "terminal/terminfo.hpp"

// clang-format off
#include <term.h>
// clang-format on

namespace qm {

namespace {

bool Flag(const char* name) {
  return tigetflag(name) > 0;
}

const char* String(const char* name) {
  const char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

bool HasString(const char* name) {
  return String(name) != nullptr;
}

TerminfoFacts ReadLoadedEntry() {
  TerminfoFacts facts;
  facts.found = true;
  const int colours = tigetnum("colors");
  facts.colours = colours > 0 ? colours : 0;
  facts.rgb = Flag("RGB");
  facts.backgroundColourErase = Flag("bce");
  facts.scrollForward = HasString("indn");
  facts.scrollReverse = HasString("rin");
  facts.insertLine = HasString("il");
  facts.deleteLine = HasString("dl");
  facts.alternateScreen = HasString("smcup");
  facts.canChangeColours = Flag("ccc");
  const char* initc = String("initc");
  facts.initialiseColour = initc != nullptr;
  facts.initialiseColourOsc4 = initc != nullptr && std::strncmp(initc, "\033]4;", 4) == 0;
  return facts;
}

}  // namespace

TerminfoFacts LookupTerminfo(const std::string& name) {
  if (!IsTerminalName(name)) return {};
  TERMINAL* const previous = cur_term;
  int error = 0;
  // With an error pointer setupterm reports instead of printing; the file
  // descriptor only serves a size query nothing here reads.
  if (setupterm(name.c_str(), -1, &error) != 0 || error != 1) {  // 0 is curses.h's OK
    set_curterm(previous);
    return {};
  }
  const TerminfoFacts facts = ReadLoadedEntry();
  TERMINAL* const loaded = set_curterm(previous);
  if (loaded != previous) del_curterm(loaded);
  return facts;
}

}  // namespace qm
