// The reader's entry: the terminal host, the one emulated PC, the program.
// It takes no arguments and reads no environment variable and no file.
#include "platform/host_factory.hpp"
#include "screen/console.hpp"
#include "shell/reader.hpp"

int main() {
  auto host = qm::MakeTerminalHost();
  static qm::Pc pc(*host, host->Config());
  qm::AttachConsole(pc);
  qm::RunReader();
}
