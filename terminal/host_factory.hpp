// The one place that makes the terminal host: the reader's main and the
// terminal test program both come through here.
#pragma once

#include <memory>

#include "terminal/terminal_host.hpp"

namespace qm {

// Standard input and output must be a terminal; otherwise the message
// "quillmoor: needs an interactive terminal" goes to standard error and the
// process ends with code 1, nothing else written.
std::unique_ptr<TerminalHost> MakeTerminalHost();

}  // namespace qm
