// The usage, the version line and the usage error.
#include "shell/command_line.hpp"

#include <cstdio>

namespace qm {

namespace {

constexpr std::string_view Usage =
    "Usage: quillmoor [--help | --version]\n"
    "\n"
    "Reads volume 8 of Quillmoor Magazine: thirteen articles on a DOS-style\n"
    "VGA text screen. It needs a terminal of at least 80 x 24 that speaks UTF-8,\n"
    "in any colour depth: 24-bit, 256, 16 or 8 colours.\n"
    "\n"
    "Menu:    Up/Down or Tab/Shift-Tab choose, Enter opens, Esc leaves\n"
    "Viewer:  Up/Down one line, PgUp/PgDn 16 lines, Home/End, Esc back to the menu\n"
    "Ctrl-C   ends at once, through the credits\n"
    "\n"
    "The manual: man quillmoor\n";

// The argument as it can be shown: a byte outside printable ASCII is
// written as \xNN, so no argument can send a control code to a terminal.
std::string Shown(std::string_view argument) {
  std::string shown;
  for (const char ch : argument) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += ch;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace

CommandLineAnswer ReadCommandLine(int argc, const char* const* argv, std::string_view version) {
  CommandLineAnswer answer;
  if (argc <= 1) {
    answer.startReader = true;
    return answer;
  }
  const std::string_view first = argv[1];
  if (argc == 2 && first == "--help") {
    answer.text = Usage;
  } else if (argc == 2 && first == "--version") {
    answer.text.append("quillmoor ").append(version).append("\n");
  } else {
    if (first == "--help" || first == "--version")
      answer.text = "quillmoor: too many arguments\n\n";
    else
      answer.text.append("quillmoor: unknown argument '").append(Shown(first)).append("'\n\n");
    answer.text.append(Usage);
    answer.toStandardError = true;
    answer.exitCode = 2;
  }
  return answer;
}

}  // namespace qm
