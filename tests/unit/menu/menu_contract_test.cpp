// Programming errors in a menu: caught by the asserts of a debug build; in
// a release build each run goes on without reading past the item table,
// writing through a bound of the wrong kind, or drawing off the screen.
#include <gtest/gtest.h>

#include <string>

#include "menu/menu_draw.hpp"
#include "tests/unit/menu/menu_fixture.hpp"

namespace qm {
namespace {

using testing::MenuTest;

class MenuContractDeathTest : public MenuTest {};

TEST_F(MenuContractDeathTest, ItemCountOutsideTheTable) {
  for (int i = 1; i <= MenuCapacity; ++i) Add(PlainRow, 1, i, "Row");
  menuState.itemCount = MenuCapacity + 1;
  EXPECT_DEBUG_DEATH(DrawMenu(), "itemCount outside");
  menuState.itemCount = -3;
  EXPECT_DEBUG_DEATH(DrawMenu(), "itemCount outside");
}

TEST_F(MenuContractDeathTest, RunWithoutItemsReadsNoKey) {
  EXPECT_DEBUG_DEATH(RunMenu(), "at least one item");
  EXPECT_FALSE(menuState.done);
  EXPECT_EQ(host.StepsLeft(), 0u);
}

struct Mismatch {
  MenuItemKind kind;
  MenuBound bound;
  const char* name;
};

TEST_F(MenuContractDeathTest, FieldBoundOfAnotherKindIsNeverWritten) {
  uint8_t flag = 0;
  int16_t signedValue = 7;
  uint16_t unsignedValue = 7;
  const Mismatch cases[] = {
      {TextField, BoundFlag{&flag}, "flag"},
      {SignedField, BoundUnsigned{&unsignedValue}, "unsigned"},
      {UnsignedField, BoundSigned{&signedValue}, "signed"},
      {YesNoField, BoundSigned{&signedValue}, "signed"},
      {YesNoField, BoundFlag{nullptr}, "empty flag"},
      {TextField, BoundNothing{}, "nothing"},
  };
  for (const Mismatch& c : cases) {
    const std::string where = "kind " + std::to_string(c.kind) + " on a " + c.name + " bound";
    ResetMenu();
    Add(c.kind, 10, 5, "Field", 5, c.bound);
    Script({'5', ' ', 'y', 8, 27});
    EXPECT_DEBUG_DEATH(RunMenu(), "bound") << where;
    EXPECT_EQ(flag, 0) << where;
    EXPECT_EQ(signedValue, 7) << where;
    EXPECT_EQ(unsignedValue, 7) << where;
  }
}

struct OffScreen {
  int column;
  int textLength;
  int markColumn;  // the one mark that fits on the screen
};

TEST_F(MenuContractDeathTest, BracketsOffTheScreenAreClipped) {
  const OffScreen cases[] = {{1, 2, 4}, {43, 37, 42}};
  for (const OffScreen& c : cases) {
    ResetMenu();
    Add(BracketRow, c.column, 5, std::string(static_cast<size_t>(c.textLength), ' '));
    const auto before = pc.video.memory;
    menuState.previous = menuState.current = 1;
    EXPECT_DEBUG_DEATH(MoveHighlight(), "off the screen") << "column " << c.column;
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        if (row == 5 && column == c.markColumn) continue;
        EXPECT_EQ(CharAt(column, row), before[Video::Offset(column - 1, row - 1)])
            << "column " << c.column << ": cell " << column << "," << row;
      }
    }
  }
}

}  // namespace
}  // namespace qm
