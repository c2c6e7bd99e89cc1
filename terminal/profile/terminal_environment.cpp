// The environment read once, at start.
#include "terminal/profile/terminal_environment.hpp"

#include <cstdlib>

namespace qm {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

TerminalEnvironment ReadTerminalEnvironment(int tmuxTimeoutMs) {
  TerminalEnvironment environment;
  environment.term = Variable("TERM");
  environment.colourTerm = Variable("COLORTERM");
  environment.inTmux = !Variable("TMUX").empty();
  environment.inScreen = !Variable("STY").empty();
  environment.terminfo = LookupTerminfo(environment.term);
  if (environment.inTmux) {
    environment.tmuxClient = AskTmuxForItsClient(tmuxTimeoutMs);
    if (environment.tmuxClient) {
      environment.tmuxClientTerminfo = LookupTerminfo(environment.tmuxClient->termName);
    }
  }
  return environment;
}

}  // namespace qm
