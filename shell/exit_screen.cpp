#include "shell/exit_screen.hpp"

#include "screen/console.hpp"
#include "screen/screen_services.hpp"

namespace qm {

ExitProc previousExitHandler = nullptr;
uint16_t savedStartupMode = 0;

namespace {
constexpr uint16_t FadeStepMs = 3;
}

void ExitScreen() {
  ExitHandler() = previousExitHandler;
  FadeOut(FadeStepMs);
  SetTextMode(savedStartupMode);
  ClearScreen();
  SetForeground(5);
  ConsoleWrite("\xED ");  // phi
  SetForeground(3);
  ConsoleWriteLine("Quillmoor Text Reader 1.o");
  ConsoleWriteLine();
  SetForeground(1);
  ConsoleWrite("\xFE ");  // small square
  SetForeground(9);
  ConsoleWriteLine("Coding: Velrand");
  FadeIn(FadeStepMs);
  ShowCursor();
}

}  // namespace qm
