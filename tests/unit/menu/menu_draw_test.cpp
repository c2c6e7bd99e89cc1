// DrawMenu and MoveHighlight: each kind's resting, highlighted and plain
// looks, cell by cell and colour by colour, and the main menu's brackets.
#include "menu/menu_draw.hpp"

#include <gtest/gtest.h>

#include "screen/screen_services.hpp"
#include "tests/unit/menu/menu_fixture.hpp"

namespace qm {
namespace {

using testing::BlankAttr;
using testing::HighlightAttr;
using testing::MenuTest;

// One item of every kind at column 5, item i on row i + 1; the fields lie
// over a label of ten "#", the bracket rows around labels already on the
// screen. Cells are compared from column 4, one before the items.
class MenuDrawTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    Add(PlainRow, 5, 2, "Plain");
    Add(YesNoField, 5, 3, "##########", 0, BoundFlag{&yes});
    Add(YesNoField, 5, 4, "##########", 0, BoundFlag{&no});
    Add(TextField, 5, 5, "##########", 6, BoundText(text));
    Add(SignedField, 5, 6, "##########", 6, BoundSigned{&negative});
    Add(UnsignedField, 5, 7, "##########", 6, BoundUnsigned{&large});
    WriteAt(5, 8, "Label");
    Add(BracketRow, 5, 8, "Label");
    Add(9, 5, 9, "Ghost");
    Add(BracketRow, 5, 10, "");
  }
  static constexpr int16_t ItemCount = 9;

  uint8_t yes = 1;
  uint8_t no = 0;
  ShortText<10> text = "ab";
  int16_t negative = -12;
  uint16_t large = 65535;
};

struct Look {
  const char* chars;  // columns 4 to 16
  const char* pairs;
};

TEST_F(MenuDrawTest, FullDrawingShowsEachKindAtRestPaddedWithFillChar) {
  const Look looks[ItemCount] = {
      {" Plain       ", "-nnnnn-------"}, {" Y/n#######  ", "-hnnnnnnnnn--"},
      {" y/N#######  ", "-nnhnnnnnnn--"}, {" ab    ####  ", "-vvvvvvnnnn--"},
      {" -12   ####  ", "-vvvvvvnnnn--"}, {" 65535 ####  ", "-vvvvvvnnnn--"},
      {" Label       ", "-------------"}, {"             ", "-------------"},
      {"             ", "-------------"},
  };
  DrawMenu();
  for (int16_t i = 1; i <= ItemCount; ++i) {
    EXPECT_EQ(RowText(i + 1, 4, 16), looks[i - 1].chars) << "item " << i;
    EXPECT_EQ(Pairs(i + 1, 4, 16), looks[i - 1].pairs) << "item " << i;
  }
}

TEST_F(MenuDrawTest, FillCharPadsOnlyTheFullDrawing) {
  menuState.fillChar = '_';
  DrawMenu();
  EXPECT_EQ(RowText(5, 5, 14), "ab____####");
  menuState.previous = menuState.current = 4;
  MoveHighlight();
  EXPECT_EQ(RowText(5, 5, 14), "ab....####") << "highlighted";
  menuState.current = 1;
  MoveHighlight();
  EXPECT_EQ(RowText(5, 5, 14), "ab....####") << "plain after the move";
  EXPECT_EQ(Pairs(5, 5, 10), "vvvvvv");
}

struct MoveCase {
  Look highlighted;
  int cursorColumn;  // 0: not checked
  Look plain;
};

TEST_F(MenuDrawTest, MoveHighlightDrawsEachKindHighlightedThenPlain) {
  const MoveCase cases[ItemCount] = {
      {{" Plain       ", "-hhhhh-------"}, 10, {" Plain       ", "-nnnnn-------"}},
      {{" Y/n#######  ", "-hnnnnnnnnn--"}, 5, {" Y/n#######  ", "-hnnnnnnnnn--"}},
      {{" y/N#######  ", "-nnhnnnnnnn--"}, 5, {" y/N#######  ", "-nnhnnnnnnn--"}},
      {{" ab....####  ", "-hhhhhhnnnn--"}, 7, {" ab....####  ", "-vvvvvvnnnn--"}},
      {{" -12...####  ", "-hhhhhhnnnn--"}, 9, {" -12...####  ", "-vvvvvvnnnn--"}},
      {{" 65535.####  ", "-hhhhhhnnnn--"}, 11, {" 65535.####  ", "-vvvvvvnnnn--"}},
      {{"[Label ]     ", "h------h-----"}, 12, {" Label       ", "n------n-----"}},
      {{"             ", "-------------"}, 0, {"             ", "-------------"}},
      {{"[ ]          ", "h-h----------"}, 7, {"             ", "n-n----------"}},
  };
  DrawMenu();
  for (int16_t i = 1; i <= ItemCount; ++i) {
    const MoveCase& c = cases[i - 1];
    menuState.previous = menuState.current = i;
    MoveHighlight();
    EXPECT_EQ(RowText(i + 1, 4, 16), c.highlighted.chars) << "item " << i << " highlighted";
    EXPECT_EQ(Pairs(i + 1, 4, 16), c.highlighted.pairs) << "item " << i << " highlighted";
    EXPECT_EQ(CurrentAttr(), HighlightAttr) << "item " << i << " leaves the highlight pair";
    if (c.cursorColumn != 0) {
      EXPECT_EQ(CursorColumn(), c.cursorColumn) << "item " << i;
      EXPECT_EQ(CursorRow(), i + 1) << "item " << i;
    }
    menuState.current = i == 1 ? 2 : 1;
    MoveHighlight();
    EXPECT_EQ(RowText(i + 1, 4, 16), c.plain.chars) << "item " << i << " plain";
    EXPECT_EQ(Pairs(i + 1, 4, 16), c.plain.pairs) << "item " << i << " plain";
  }
}

TEST_F(MenuDrawTest, NumberFieldHighlightLeavesItsDigitsInEditBuffer) {
  DrawMenu();
  menuState.previous = menuState.current = 5;
  MoveHighlight();
  EXPECT_EQ(menuState.editBuffer, "-12");
}

TEST_F(MenuDrawTest, NoItemsDrawNothing) {
  menuState.itemCount = 0;
  const auto before = pc.video.memory;
  DrawMenu();
  EXPECT_EQ(pc.video.memory, before);
}

// The main menu's thirteen rows in its own colours, over labels already on
// the screen.
class MenuBracketLayoutTest : public MenuTest {};

TEST_F(MenuBracketLayoutTest, MainMenuRowsGetBracketsAtColumns42And80) {
  uint8_t scratch = 0;
  std::vector<MenuItem*> rows;
  std::string label = "Article label";
  label.resize(36, '.');
  SetForeground(15);
  for (int k = 1; k <= 13; ++k) {
    WriteAt(43, static_cast<int16_t>(5 + k), Text(label));
    rows.push_back(MenuItemInit(Text(std::string(36, ' ')), 43, static_cast<uint8_t>(5 + k), 7, 0,
                                8, 0, 7, 0, BracketRow, 0, BoundFlag{&scratch}));
    menuState.items[static_cast<size_t>(k)] = rows.back();
  }
  menuState.itemCount = 13;
  menuState.current = 10;
  const std::string labels = label + " ";
  Script({0, 80, 13});
  ASSERT_TRUE(Run());
  EXPECT_EQ(menuState.current, 11);
  for (int row = 1; row <= 25; ++row) {
    const bool marked = row == 16;
    EXPECT_EQ(CharAt(42, row), marked ? '[' : ' ') << "row " << row;
    EXPECT_EQ(CharAt(80, row), marked ? ']' : ' ') << "row " << row;
  }
  EXPECT_EQ(AttrAt(42, 16), 0x08);
  EXPECT_EQ(AttrAt(80, 16), 0x08);
  EXPECT_EQ(AttrAt(42, 15), 0x07) << "erased in the normal pair";
  EXPECT_EQ(AttrAt(80, 15), 0x07);
  EXPECT_EQ(RowText(15, 43, 79), labels) << "the labels are not the menu's";
  EXPECT_EQ(RowText(16, 43, 79), labels);
  EXPECT_EQ(AttrAt(43, 16), 0x0F);
  for (MenuItem* item : rows) FreeBlock(item, sizeof(MenuItem));
}

}  // namespace
}  // namespace qm
