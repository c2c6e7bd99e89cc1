// A small program on the terminal host, made by the reader's own factory,
// for the end-to-end tests in a pseudo-terminal:
//   terminal_probe glyphs    32 pages: every code in every colour pair, a
//                            key between pages, then a fade out and in
//   terminal_probe keys      echoes the key codes it reads, as numbers
//   terminal_probe paste ms  waits ms reading no key, then echoes as keys
//   terminal_probe heapfail  runs out of heap before its first screen
//   terminal_probe crash     writes to address 0xBEEF with the terminal
//                            taken: a fault the kernel raises
//   terminal_probe typeahead says "type a key", waits for one to be typed
//                            (not read), then runs as keys
//   terminal_probe refused   runs as keys on a terminal that has hung up,
//                            which refuses raw mode
// The probe dumps no core: the tests end it with signals that would.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "screen/console.hpp"
#include "screen/screen_services.hpp"
#include "terminal/host_factory.hpp"

namespace {

using namespace qm;

// Page p: background p / 4, codes (p % 4) * 64 to + 63, one row per
// foreground 0-15, from column 1 of row 1.
void DrawGlyphPage(int page) {
  uint8_t* screen = TextBuffer();
  std::memset(screen, 0, ScreenImageSize);
  const int background = page / 4;
  const int firstCode = (page % 4) * 64;
  for (int fore = 0; fore < 16; ++fore)
    for (int i = 0; i < 64; ++i) {
      screen[fore * 160 + i * 2] = static_cast<uint8_t>(firstCode + i);
      screen[fore * 160 + i * 2 + 1] = static_cast<uint8_t>(fore | background << 4);
    }
}

void Glyphs() {
  SetTextMode(3);
  HideCursor();
  for (int page = 0; page < 32; ++page) {
    DrawGlyphPage(page);
    WaitKey();
  }
  FadeOut(3);
  WaitKey();
  FadeIn(3);
  WaitKey();
}

void Keys() {
  SetTextMode(3);
  WriteAt(1, 1, "keys:");
  BiosGotoXY(1, 2);
  for (;;) {
    ConsoleWrite(NumberText(WaitKey(), 0));
    ConsoleWrite(" ");
  }
}

// Waits ms without reading a key (the keys typed meanwhile queue up), then
// echoes the keys as Keys does.
void Paste(int ms) {
  SetTextMode(3);
  WriteAt(1, 1, "waiting");
  WaitMs(static_cast<uint16_t>(ms));
  WriteAt(1, 1, "keys:   ");
  BiosGotoXY(1, 2);
  for (;;) {
    ConsoleWrite(NumberText(WaitKey(), 0));
    ConsoleWrite(" ");
  }
}

// The key stays in the input queue: the modes go back as they were, with
// the key still unread, before the host takes the terminal.
void WaitForTypeahead() {
  struct termios cooked {};
  tcgetattr(STDIN_FILENO, &cooked);
  struct termios waiting = cooked;
  waiting.c_lflag &= ~static_cast<tcflag_t>(ICANON);  // a key is readable without a line
  tcsetattr(STDIN_FILENO, TCSANOW, &waiting);
  static const char prompt[] = "type a key\r\n";
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, prompt, sizeof prompt - 1);
  struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
  while (poll(&fd, 1, -1) != 1) {
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &cooked);
}

// Standard input becomes a terminal whose other side has closed.
void HangUpInput() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) std::abort();
  close(master);
  dup2(slave, STDIN_FILENO);
  close(slave);
}

void Crash() {
  SetTextMode(3);
  WriteAt(1, 1, "crashing");
  WaitMs(20);
  const volatile uintptr_t address = 0xBEEF;  // below every mapping the kernel allows
  *reinterpret_cast<volatile char*>(address) = 1;
}

}  // namespace

int main(int argc, char** argv) {
  const struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "typeahead") WaitForTypeahead();
  auto host = MakeTerminalHost();
  static Pc pc(*host, host->Config());
  AttachConsole(pc);
  ConsoleStartup();
  if (mode == "glyphs") Glyphs();
  if (mode == "keys" || mode == "typeahead") Keys();
  if (mode == "paste") Paste(argc > 2 ? std::atoi(argv[2]) : 1000);
  if (mode == "refused") {
    HangUpInput();
    Keys();
  }
  if (mode == "heapfail") AllocBlock(pc.heap.Budget() + 1);
  if (mode == "crash") Crash();
  EndProgram(0);
}
