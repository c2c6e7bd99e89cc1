// Each pass creates the thirteen bracket rows, runs the menu, frees the rows
// before an article opens, shows the article, and slides the menu back.
#include "shell/main_menu.hpp"

#include "issue/catalogue.hpp"
#include "menu/menu_state.hpp"
#include "menu/run_menu.hpp"
#include "screen/console.hpp"
#include "screen/screen_services.hpp"
#include "shell/menu_screen.hpp"
#include "shell/viewer.hpp"

namespace qm {

uint8_t menuScratch = 0;

namespace {

constexpr uint16_t FadeStepMs = 3;
constexpr uint8_t RowColumn = 43;
constexpr int FirstRow = 6;

void CreateRows() {
  menuState.fillChar = ' ';
  menuState.itemCount = ArticleCount;
  for (int k = 1; k <= ArticleCount; ++k)
    menuState.items[static_cast<size_t>(k)] =
        MenuItemInit(MenuRowText, RowColumn, static_cast<uint8_t>(FirstRow - 1 + k), 7, 0, 8, 0, 7,
                     0, BracketRow, 0, BoundFlag{&menuScratch});
}

void FreeRows() {
  for (int k = 1; k <= ArticleCount; ++k) {
    FreeBlock(menuState.items[static_cast<size_t>(k)], sizeof(MenuItem));
    menuState.items[static_cast<size_t>(k)] = nullptr;
  }
}

}  // namespace

void RunMainMenu() {
  FadeOut(FadeStepMs);
  SetTextMode(3);
  CopyBytes(MenuScreen.data(), TextBuffer(), ScreenImageSize);
  FadeIn(FadeStepMs);
  menuState.current = 1;
  do {
    HideCursor();
    CreateRows();
    RunMenu();
    FreeRows();
    if (menuState.current >= 1 && menuState.current <= ArticleCount) {
      const CatalogueEntry& entry = IssueCatalogue[static_cast<size_t>(menuState.current)];
      ViewArticle(entry.lines, entry.lineCount, entry.heading, HeadingColumn);
    }
    if (!menuState.done) WipeScreen(MenuScreen, WipeDown, WipeSpeed);
  } while (!menuState.done);
  EndProgram(0);
}

}  // namespace qm
