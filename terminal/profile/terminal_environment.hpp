// What the environment says of the terminal: its name, COLORTERM, whether a
// multiplexer sits between us and it, and what terminfo knows of the names
// involved. ReadTerminalEnvironment is the one reader of the terminal's
// environment in the program (StartSessionClock reads the ssh door's two
// limits); everything else takes a TerminalEnvironment.
#pragma once

#include <optional>
#include <string>

#include "terminal/profile/terminfo.hpp"
#include "terminal/profile/tmux_client.hpp"

namespace qm {

struct TerminalEnvironment {
  std::string term;                      // TERM, as set (may be empty or anything at all)
  std::string colourTerm;                // COLORTERM
  bool inTmux = false;                   // TMUX set
  bool inScreen = false;                 // STY set
  TerminfoFacts terminfo;                // for TERM
  std::optional<TmuxClient> tmuxClient;  // asked for only inside tmux
  TerminfoFacts tmuxClientTerminfo;      // for the client's termName
};

// How long tmux gets to say who its client is.
inline constexpr int TmuxAskTimeoutMs = 100;

// Reads TERM, COLORTERM, TMUX and STY, looks TERM up in terminfo and, inside
// tmux, asks tmux for its client and looks that terminal up too.
TerminalEnvironment ReadTerminalEnvironment(int tmuxTimeoutMs = TmuxAskTimeoutMs);

}  // namespace qm
