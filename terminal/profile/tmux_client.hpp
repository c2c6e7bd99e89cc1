// Inside tmux, the terminal that matters is tmux's client's, which tmux 3.3
// neither answers for nor passes COLORTERM on about: tmux is asked, with a
// fixed command and a deadline, what terminal its client runs in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct TmuxClient {
  std::string termName;               // client_termname; always IsTerminalName
  std::vector<std::string> features;  // client_termfeatures: RGB, 256, sync, ...
  bool Has(std::string_view feature) const;
};

// tmux display -p '#{client_termname}|#{client_termfeatures}', found on PATH
// and run without a shell, with standard input from /dev/null and standard
// error discarded. Empty if tmux fails, prints something unexpected, or is
// not done within timeoutMs; a late tmux is killed and reaped.
std::optional<TmuxClient> AskTmuxForItsClient(int timeoutMs);

// The parse of that command's output: "name|feature,feature\n".
std::optional<TmuxClient> ParseTmuxClient(std::string_view output);

}  // namespace qm
