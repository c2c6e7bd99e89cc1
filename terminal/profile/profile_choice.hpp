// The choice of a TerminalProfile from what the terminal answered and what
// the environment says of it. Pure: the same inputs give the same profile.
// Answers beat names, names beat nothing; GNU screen and tmux, which sit
// between us and the terminal, have rules of their own.
#pragma once

#include "terminal/profile/terminal_answers.hpp"
#include "terminal/profile/terminal_environment.hpp"
#include "terminal/profile/terminal_profile.hpp"

namespace qm {

TerminalProfile ChooseProfile(const TerminalAnswers& answers,
                              const TerminalEnvironment& environment);

// False where the device control strings among the queries would be shown
// as text: the Linux console and GNU screen do not parse them.
bool StringQueriesAreSafe(const TerminalEnvironment& environment);

}  // namespace qm
