// A small program on the terminal host, made by the reader's own factory,
// for the end-to-end tests in a pseudo-terminal:
//   terminal_probe glyphs    32 pages: every code in every colour pair, a
//                            key between pages, then a fade out and in
//   terminal_probe keys      echoes the key codes it reads, as numbers
//   terminal_probe paste ms  waits ms reading no key, then echoes as keys
//   terminal_probe heapfail  runs out of heap before its first screen
//   terminal_probe crash     takes a fatal signal with the terminal taken
#include <csignal>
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

}  // namespace

int main(int argc, char** argv) {
  auto host = MakeTerminalHost();
  static Pc pc(*host, host->Config());
  AttachConsole(pc);
  ConsoleStartup();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "glyphs") Glyphs();
  if (mode == "keys") Keys();
  if (mode == "paste") Paste(argc > 2 ? std::atoi(argv[2]) : 1000);
  if (mode == "heapfail") AllocBlock(pc.heap.Budget() + 1);
  if (mode == "crash") {
    SetTextMode(3);
    WriteAt(1, 1, "crashing");
    WaitMs(20);
    std::raise(SIGSEGV);
  }
  EndProgram(0);
}
