// The reader's command line, read before anything else starts: no argument
// starts the reader; --help and --version answer and end; anything else is
// a usage error. Nothing here touches the terminal or the emulated PC.
#pragma once

#include <string>
#include <string_view>

namespace qm {

struct CommandLineAnswer {
  bool startReader = false;
  std::string text;  // printed as it stands; holds no control byte but LF
  bool toStandardError = false;
  int exitCode = 0;
};

CommandLineAnswer ReadCommandLine(int argc, const char* const* argv, std::string_view version);

}  // namespace qm
