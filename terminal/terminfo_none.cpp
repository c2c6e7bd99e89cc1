// Built when libtinfo's headers are absent: no terminal is known by name,
// and the profile rests on the terminal's answers and the environment alone.
#include "terminal/terminfo.hpp"

namespace qm {

TerminfoFacts LookupTerminfo(const std::string&) {
  return {};
}

}  // namespace qm
