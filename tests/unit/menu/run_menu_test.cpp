// RunMenu's loop: moving with every key over every kind, selecting, Esc,
// and how a run starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/menu/menu_fixture.hpp"

namespace qm {
namespace {

using testing::HighlightAttr;
using testing::MenuTest;

constexpr uint8_t Esc = 27;
constexpr uint8_t Enter = 13;
constexpr uint8_t Tab = 9;

// Three items of one kind at column 10, rows 5 to 7, the fields bound to
// variables of their own.
class MenuRunTest : public MenuTest {
 protected:
  void MakeMenu(MenuItemKind kind, int itemCount = 3) {
    for (int i = 0; i < itemCount; ++i) Add(kind, 10, 5 + i, "Row", 5, BoundFor(kind, i));
  }
  MenuBound BoundFor(MenuItemKind kind, int i) {
    switch (kind) {
      case YesNoField:
        return BoundFlag{&flags[i]};
      case TextField:
        return BoundText(texts[i]);
      case SignedField:
        return BoundSigned{&signedValues[i]};
      case UnsignedField:
        return BoundUnsigned{&unsignedValues[i]};
      default:
        return BoundNothing{};
    }
  }

  // How the highlight shows on an item of this kind: the brackets, the
  // cursor on a yes/no field (whose look is the same either way), or the
  // highlight pair on its first cell.
  bool ShowsHighlight(MenuItemKind kind, int index) const {
    const int row = 4 + index;
    if (kind == BracketRow) return CharAt(9, row) == '[';
    if (kind == YesNoField) return CursorColumn() == 10 && CursorRow() == row;
    return AttrAt(10, row) == HighlightAttr;
  }
  // The one highlighted item, or 0 when none or more than one is.
  int Highlighted(MenuItemKind kind, int itemCount = 3) const {
    int found = 0;
    for (int i = 1; i <= itemCount; ++i) {
      if (!ShowsHighlight(kind, i)) continue;
      if (found != 0) return 0;
      found = i;
    }
    return found;
  }

  uint8_t flags[3] = {};
  ShortText<10> texts[3];
  int16_t signedValues[3] = {7, 7, 7};
  uint16_t unsignedValues[3] = {7, 7, 7};
};

struct MoveKey {
  const char* name;
  std::vector<uint8_t> codes;
  // By kind 0 to 5: U up, D down, - stays, S selects.
  const char* effects;
};

TEST_F(MenuRunTest, EveryKeyMovesAsTheKindAllowsAndWrapsAround) {
  const MoveKey keys[] = {
      {"Shift-Tab", {0, 15}, "UUUUUU"}, {"Ctrl-O", {15}, "UUUUUU"},  {"Up", {0, 72}, "UU---U"},
      {"Left", {0, 75}, "UU---U"},      {"H", {'H'}, "UU---U"},      {"K", {'K'}, "UU---U"},
      {"Tab", {Tab}, "DDDDDD"},         {"Down", {0, 80}, "DD---D"}, {"Right", {0, 77}, "DD---D"},
      {"P", {'P'}, "DD---D"},           {"M", {'M'}, "DD---D"},      {"Enter", {Enter}, "SDDDDS"},
  };
  for (const MoveKey& key : keys) {
    for (MenuItemKind kind = PlainRow; kind <= BracketRow; ++kind) {
      for (int16_t start : {1, 3}) {
        ResetMenu();
        MakeMenu(kind);
        menuState.current = start;
        const char effect = key.effects[kind];
        Script(key.codes);
        if (effect != 'S') Script({Esc});
        const std::string where = std::string(key.name) + " on kind " + std::to_string(kind) +
                                  " from item " + std::to_string(start);
        ASSERT_TRUE(Run()) << where << " read past the script";
        if (effect == 'S') {
          EXPECT_EQ(menuState.current, start) << where;
          continue;
        }
        const int expected = effect == 'U'   ? (start == 1 ? 3 : 2)
                             : effect == 'D' ? (start == 1 ? 2 : 1)
                                             : start;
        EXPECT_EQ(Highlighted(kind), expected) << where;
        EXPECT_EQ(menuState.current, 4) << where;
      }
    }
  }
}

TEST_F(MenuRunTest, SingleItemIsRedrawnByEveryMove) {
  MakeMenu(BracketRow, 1);
  Script({0, 72, 0, 80, Tab, 0, 15, Enter});
  ASSERT_TRUE(Run());
  EXPECT_EQ(menuState.current, 1);
  EXPECT_EQ(Highlighted(BracketRow, 1), 1);
}

TEST_F(MenuRunTest, UnknownKindDrawsNothingAndActsOnlyOnTabShiftTabAndEsc) {
  const auto ghostFirst = [this] {
    ResetMenu();
    Add(9, 10, 5, "Ghost", 5);
    Add(PlainRow, 10, 6, "Row");
    Add(PlainRow, 10, 7, "Row");
  };
  for (uint8_t code : {Enter, uint8_t{0}, uint8_t{72}, uint8_t{80}, uint8_t{'H'}, uint8_t{'P'},
                       uint8_t{' '}, uint8_t{'y'}, uint8_t{'5'}, uint8_t{8}, uint8_t{'x'}}) {
    ghostFirst();
    Script({code, Tab, Enter});
    ASSERT_TRUE(Run()) << "code " << +code;
    EXPECT_EQ(menuState.current, 2) << "code " << +code;
    EXPECT_EQ(RowText(5, 9, 15), "       ") << "code " << +code;
  }
  ghostFirst();
  Script({15, Enter});
  ASSERT_TRUE(Run());
  EXPECT_EQ(menuState.current, 3) << "Shift-Tab wraps to the last item";
}

TEST_F(MenuRunTest, EscEndsFromEveryKindAndTheNextRunStartsOnItemOne) {
  for (MenuItemKind kind : {0, 1, 2, 3, 4, 5, 9}) {
    ResetMenu();
    Add(kind, 10, 5, "Row", 5, BoundFor(kind, 0));
    Add(PlainRow, 10, 6, "Row");
    // Tab and back, so that previous is 2 when Esc comes.
    Script({Tab, 0, 15, Esc});
    ASSERT_TRUE(Run()) << "kind " << +kind;
    EXPECT_TRUE(menuState.done) << "kind " << +kind;
    EXPECT_EQ(menuState.current, 3) << "kind " << +kind;
    const bool numberField = kind == SignedField || kind == UnsignedField;
    EXPECT_EQ(menuState.previous, numberField ? 1 : 2) << "kind " << +kind << ": redrawn on Esc";
    EXPECT_EQ(menuState.editBuffer.Str(), numberField ? "7" : "") << "kind " << +kind;
    EXPECT_EQ(flags[0], 0);
    EXPECT_TRUE(texts[0].Empty());
    EXPECT_EQ(signedValues[0], 7);
    EXPECT_EQ(unsignedValues[0], 7);

    menuState.done = false;
    Script({Tab, Enter});
    ASSERT_TRUE(Run()) << "kind " << +kind << ", second run";
    EXPECT_EQ(menuState.current, 2) << "kind " << +kind << ", second run";
  }
}

TEST_F(MenuRunTest, CurrentOutsideTheItemsStartsOnItemOne) {
  for (int16_t current : {-1, 0, 1, 2, 3, 4, 21}) {
    ResetMenu();
    MakeMenu(PlainRow);
    menuState.current = current;
    Script({Enter});
    ASSERT_TRUE(Run()) << "current " << current;
    EXPECT_EQ(menuState.current, current >= 1 && current <= 3 ? current : 1)
        << "current " << current;
  }
}

TEST_F(MenuRunTest, RunStartedWithDoneSetDrawsAndReadsNoKey) {
  MakeMenu(BracketRow);
  menuState.current = 2;
  menuState.done = true;
  ASSERT_TRUE(Run());
  EXPECT_EQ(menuState.current, 2);
  EXPECT_EQ(Highlighted(BracketRow), 2);
  EXPECT_TRUE(menuState.done);
}

TEST_F(MenuRunTest, RunEmptiesTheWorkingSlotsAndLeavesLastKey) {
  uint8_t flag = 0;
  ShortText<4> text;
  int16_t number = 0;
  uint16_t count = 0;
  menuState.boundFlag = BoundFlag{&flag};
  menuState.boundText = BoundText(text);
  menuState.boundSigned = BoundSigned{&number};
  menuState.boundUnsigned = BoundUnsigned{&count};
  menuState.lastKey = 'q';
  MakeMenu(BracketRow);
  Script({Tab, 'x', Esc});
  ASSERT_TRUE(Run());
  EXPECT_EQ(menuState.boundFlag.flag, nullptr);
  EXPECT_EQ(menuState.boundText.length, nullptr);
  EXPECT_EQ(menuState.boundSigned.value, nullptr);
  EXPECT_EQ(menuState.boundUnsigned.value, nullptr);
  EXPECT_EQ(menuState.lastKey, 'q');
}

}  // namespace
}  // namespace qm
