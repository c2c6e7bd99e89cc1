// A fresh menu state on a fresh PC, and items made in one set of colours so
// that a cell's attribute tells which pair drew it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "menu/menu_item.hpp"
#include "menu/menu_state.hpp"
#include "menu/run_menu.hpp"
#include "tests/support/pc_fixture.hpp"

namespace qm::testing {

constexpr uint8_t NormalAttr = 0x17;     // 7 on 1
constexpr uint8_t HighlightAttr = 0x4E;  // 14 on 4
constexpr uint8_t ValueAttr = 0x2A;      // 10 on 2
constexpr uint8_t BlankAttr = 0x07;      // the screen the program finds

class MenuTest : public PcTest {
 protected:
  void SetUp() override { ResetMenu(); }
  void TearDown() override { FreeItems(); }

  // Frees every item made so far, then a fresh state after start-up and a
  // blank screen, as for a new test.
  void ResetMenu() {
    FreeItems();
    menuState = MenuState{};
    MenuStartup();
    pc.textAttr = BlankAttr;
    ClearScreen();
  }

  // A new item in the fixture's colours, stored as items[itemCount + 1].
  MenuItem& Add(MenuItemKind kind, int column, int row, std::string_view text, uint8_t width = 0,
                MenuBound bound = BoundNothing{}) {
    MenuItem* item =
        MenuItemInit(Text(text), static_cast<uint8_t>(column), static_cast<uint8_t>(row), 7, 1, 14,
                     4, 10, 2, kind, width, bound);
    made_.push_back(item);
    menuState.items[static_cast<size_t>(++menuState.itemCount)] = item;
    return *item;
  }

  void FreeItems() {
    for (MenuItem* item : made_) FreeBlock(item, sizeof(MenuItem));
    made_.clear();
  }

  void Script(std::initializer_list<uint8_t> codes) { Script(std::vector<uint8_t>(codes)); }
  void Script(const std::vector<uint8_t>& codes) {
    for (uint8_t code : codes) host.AddCode(code);
  }

  // RunMenu; false if it read a key past the end of the script.
  bool Run() {
    try {
      RunMenu();
      return true;
    } catch (const TestHost::ScriptEnded&) {
      return false;
    }
  }

  // One letter a cell: n, h, v for the three pairs, - for the blank
  // attribute, ? for anything else.
  std::string Pairs(int row, int from, int to) const {
    std::string letters;
    for (int column = from; column <= to; ++column) {
      const uint8_t attr = AttrAt(column, row);
      letters += attr == NormalAttr      ? 'n'
                 : attr == HighlightAttr ? 'h'
                 : attr == ValueAttr     ? 'v'
                 : attr == BlankAttr     ? '-'
                                         : '?';
    }
    return letters;
  }

  int CursorColumn() const { return pc.video.cursorColumn + 1; }
  int CursorRow() const { return pc.video.cursorRow + 1; }

 private:
  std::vector<MenuItem*> made_;
};

}  // namespace qm::testing
