// The web page's entry: the web host on the page's canvas, the one emulated
// PC and the program, as main.cpp does with the terminal host.
#include "screen/console.hpp"
#include "shell/reader.hpp"
#include "web/web_host.hpp"

int main() {
  static qm::WebHost host("#screen");
  static qm::Pc pc(host, host.Config());
  qm::AttachConsole(pc);
  qm::RunReader();
}
