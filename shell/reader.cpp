// Start-up order: run-time and console, screen services (no work), menu
// unit, issue store; only then the exit handler, so a heap failure while the
// articles are built ends before any screen change and without credits.
#include "shell/reader.hpp"

#include "issue/catalogue.hpp"
#include "menu/menu_state.hpp"
#include "screen/console.hpp"
#include "shell/exit_screen.hpp"
#include "shell/main_menu.hpp"

namespace qm {

ReaderSteps DefaultReaderSteps() {
  ReaderSteps steps;
  steps.menuStartup = MenuStartup;
  steps.buildIssue = BuildIssue;
  steps.mainMenuLoop = RunMainMenu;
  return steps;
}

void RunReader(const ReaderSteps& steps) {
  ConsoleStartup();
  if (steps.menuStartup) steps.menuStartup();
  if (steps.buildIssue) steps.buildIssue();
  previousExitHandler = ExitHandler();
  ExitHandler() = ExitScreen;
  savedStartupMode = StartupMode();
  if (steps.mainMenuLoop) steps.mainMenuLoop();
  EndProgram(0);
}

}  // namespace qm
