#include "terminal/host_factory.hpp"

#include <unistd.h>

#include "terminal/tty/terminal_control.hpp"

namespace qm {

std::unique_ptr<TerminalHost> MakeTerminalHost() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    static const char message[] = "quillmoor: needs an interactive terminal\n";
    WriteAll(STDERR_FILENO, message, sizeof message - 1);
    _exit(1);
  }
  return std::make_unique<TerminalHost>();
}

}  // namespace qm
