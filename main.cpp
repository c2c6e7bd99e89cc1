// The reader's entry: the command line, then the terminal host, the one
// emulated PC and the program. The program itself reads no environment
// variable and no file; the terminal host reads what it needs to draw.
#include <cstdio>

#include "screen/console.hpp"
#include "shell/command_line.hpp"
#include "shell/reader.hpp"
#include "terminal/host_factory.hpp"

int main(int argc, char** argv) {
  const qm::CommandLineAnswer answer = qm::ReadCommandLine(argc, argv, QM_VERSION);
  if (!answer.startReader) {
    FILE* stream = answer.toStandardError ? stderr : stdout;
    const bool written =
        std::fwrite(answer.text.data(), 1, answer.text.size(), stream) == answer.text.size() &&
        std::fflush(stream) == 0;
    // A usage nobody could read is no success.
    return written ? answer.exitCode : 1;
  }
  auto host = qm::MakeTerminalHost();
  static qm::Pc pc(*host, host->Config());
  qm::AttachConsole(pc);
  qm::RunReader();
}
