// Menu items on the heap and the menu state at start-up.
#include <gtest/gtest.h>

#include <string>

#include "tests/unit/menu/menu_fixture.hpp"

namespace qm {
namespace {

using testing::MenuTest;
using testing::PcTest;

class MenuItemTest : public MenuTest {};

TEST_F(MenuItemTest, InitTakesTheValuePairBeforeKindAndWidth) {
  uint16_t number = 0;
  MenuItem* item =
      MenuItemInit("Name", 12, 7, 1, 2, 3, 4, 5, 6, UnsignedField, 9, BoundUnsigned{&number});
  EXPECT_EQ(item->text, "Name");
  EXPECT_EQ(item->column, 12);
  EXPECT_EQ(item->row, 7);
  EXPECT_EQ(item->normalFore, 1);
  EXPECT_EQ(item->normalBack, 2);
  EXPECT_EQ(item->highlightFore, 3);
  EXPECT_EQ(item->highlightBack, 4);
  EXPECT_EQ(item->valueFore, 5);
  EXPECT_EQ(item->valueBack, 6);
  EXPECT_EQ(item->kind, UnsignedField);
  EXPECT_EQ(item->width, 9);
  const auto* bound = std::get_if<BoundUnsigned>(&item->bound);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->value, &number);
  FreeBlock(item, sizeof(MenuItem));
}

TEST_F(MenuItemTest, InitKeepsTheFirstFortyCharacters) {
  for (size_t length : {0, 1, 39, 40, 41, 255}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    MenuItem* item = MenuItemInit(Text(text), 1, 1, 0, 0, 0, 0, 0, 0, PlainRow, 0, BoundNothing{});
    EXPECT_EQ(item->text.View(), text.substr(0, 40)) << "a text of " << length;
    FreeBlock(item, sizeof(MenuItem));
  }
}

TEST_F(MenuItemTest, KindOutsideTheSixIsStoredUnchanged) {
  for (MenuItemKind kind : {6, 99, 255}) {
    MenuItem* item = MenuItemInit("", 1, 1, 0, 0, 0, 0, 0, 0, kind, 0, BoundNothing{});
    EXPECT_EQ(item->kind, kind);
    FreeBlock(item, sizeof(MenuItem));
  }
}

TEST_F(MenuItemTest, FreeingWithTheItemSizeLeavesTheHeapAsItWas) {
  const size_t inUse = pc.heap.InUse();
  const size_t blocks = pc.heap.BlockCount();
  uint8_t scratch = 0;
  MenuItem* items[13];
  for (int k = 1; k <= 13; ++k) {
    items[k - 1] = MenuItemInit(Text(std::string(36, ' ')), 43, static_cast<uint8_t>(5 + k), 7, 0,
                                8, 0, 7, 0, BracketRow, 0, BoundFlag{&scratch});
  }
  EXPECT_EQ(pc.heap.InUse(), inUse + 13 * Heap::Rounded(sizeof(MenuItem)));
  for (MenuItem* item : items) FreeBlock(item, sizeof(MenuItem));
  EXPECT_EQ(pc.heap.InUse(), inUse);
  EXPECT_EQ(pc.heap.BlockCount(), blocks);
}

TEST_F(MenuItemTest, StartupSetsOnlyTheFillCharacter) {
  menuState = MenuState{};
  EXPECT_EQ(menuState.fillChar, 0);
  MenuStartup();
  EXPECT_EQ(menuState.fillChar, ' ');
  EXPECT_EQ(menuState.itemCount, 0);
  EXPECT_EQ(menuState.current, 0);
  EXPECT_EQ(menuState.previous, 0);
  EXPECT_EQ(menuState.lastKey, 0);
  EXPECT_FALSE(menuState.done);
  EXPECT_TRUE(menuState.editBuffer.Empty());
  for (const MenuItem* item : menuState.items) EXPECT_EQ(item, nullptr);
}

// Room for one item only.
class MenuItemFullHeapTest : public PcTest {
 protected:
  MenuItemFullHeapTest() : PcTest(PcConfig{.heapBudget = Heap::Rounded(sizeof(MenuItem))}) {}
};

TEST_F(MenuItemFullHeapTest, ExhaustedHeapEndsTheProgramWithError203) {
  MenuItem* first = MenuItemInit("a", 1, 1, 0, 0, 0, 0, 0, 0, PlainRow, 0, BoundNothing{});
  EXPECT_NE(first, nullptr);
  try {
    MenuItemInit("b", 1, 1, 0, 0, 0, 0, 0, 0, PlainRow, 0, BoundNothing{});
    FAIL() << "a second item was made";
  } catch (const TestHost::ProgramEnded& end) {
    EXPECT_EQ(end.code, 203);
    EXPECT_NE(pc.StdoutText().find("Runtime error 203"), std::string::npos);
  }
}

}  // namespace
}  // namespace qm
