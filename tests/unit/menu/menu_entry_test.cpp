// Editing through RunMenu: the yes/no keys, text entry with its echoes, and
// number entry with its limits. One field at column 10, row 5, over a label
// of twelve "~", so that a stray echo past the field shows. Every script
// ends with Esc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/menu/menu_fixture.hpp"

namespace qm {
namespace {

using testing::MenuTest;

constexpr uint8_t Esc = 27;
constexpr uint8_t Bs = 8;
constexpr const char* Label = "~~~~~~~~~~~~";

class MenuEntryTest : public MenuTest {
 protected:
  void RunField(MenuItemKind kind, uint8_t width, MenuBound bound, const std::vector<uint8_t>& keys,
                const std::string& where) {
    ResetMenu();
    Add(kind, 10, 5, Label, width, bound);
    Script(keys);
    Script({Esc});
    ASSERT_TRUE(Run()) << where << " read past the script";
  }
  // The label's cells in the normal pair, every other cell of the field's
  // twelve in the highlight pair: echoes and redraws both use it.
  std::string ExpectedPairs(const std::string& cells) const {
    std::string pairs;
    for (char ch : cells) pairs += ch == '~' ? 'n' : 'h';
    return pairs;
  }
};

std::string Describe(const std::vector<uint8_t>& keys) {
  std::string text;
  for (uint8_t code : keys) text.append(text.empty() ? "" : " ").append(std::to_string(code));
  return "keys [" + text + "]";
}

std::vector<uint8_t> Codes(std::string_view chars) {
  return {chars.begin(), chars.end()};
}

struct YesNoCase {
  uint8_t start;
  uint8_t key;
  uint8_t expected;
};

TEST_F(MenuEntryTest, YesNoKeysToggleSetAndClear) {
  const YesNoCase cases[] = {
      {0, ' ', 1}, {1, ' ', 0}, {5, ' ', 0}, {0, 'Y', 1}, {1, 'Y', 1}, {5, 'y', 1}, {0, 'y', 1},
      {1, 'N', 0}, {0, 'N', 0}, {5, 'n', 0}, {1, 'x', 1}, {7, '1', 7}, {0, 0, 0},
  };
  for (const YesNoCase& c : cases) {
    uint8_t flag = c.start;
    const std::string where = "flag " + std::to_string(c.start) + " key " + std::to_string(c.key);
    RunField(YesNoField, 0, BoundFlag{&flag}, {c.key}, where);
    EXPECT_EQ(flag, c.expected) << where;
    EXPECT_EQ(RowText(5, 10, 12), flag != 0 ? "Y/n" : "y/N") << where;
    EXPECT_EQ(Pairs(5, 10, 12), flag != 0 ? "hnn" : "nnh") << where;
  }
}

struct TextCase {
  const char* start;
  uint8_t width;
  std::vector<uint8_t> keys;
  const char* expected;
  const char* cells;  // columns 10 to 21
  int cursorColumn;
  char fill = ' ';
};

TEST_F(MenuEntryTest, TextEntryAppendsAndErasesWithinTheWidth) {
  const TextCase cases[] = {
      {"", 5, Codes("abc"), "abc", "abc..~~~~~~~", 13},
      {"", 5, Codes("abcdefg"), "abcde", "abcde~~~~~~~", 15},
      {"abc", 5, {Bs}, "ab", "ab ..~~~~~~~", 12},
      {"abc", 5, {Bs}, "ab", "ab_..~~~~~~~", 12, '_'},
      {"", 5, {Bs}, "", ".....~~~~~~~", 10},
      {"abc", 5, {Bs, Bs, Bs, Bs}, "", "   ..~~~~~~~", 10},
      {"ab", 5, {Bs, 'x'}, "ax", "ax...~~~~~~~", 12},
      {"", 0, Codes("xyz"), "", "~~~~~~~~~~~~", 10},
      {"abcdefgh", 3, Codes("z"), "abcdefgh", "abcdefgh~~~~", 18},
      {"abcdefgh", 3, {Bs}, "abcdefg", "abcdefg ~~~~", 17},
      // The arrows' scan codes are letters here.
      {"", 5, {0, 72, 0, 75, 0, 77, 0, 80}, "HKMP", "HKMP.~~~~~~~", 14},
      {"", 5, {31, 0, 7, 255, ' '}, "\xff ", "\xff ...~~~~~~~", 12},
  };
  for (const TextCase& c : cases) {
    ShortText<20> text = c.start;
    const std::string where =
        '"' + std::string(c.start) + "\" width " + std::to_string(c.width) + " " + Describe(c.keys);
    ResetMenu();
    menuState.fillChar = c.fill;
    Add(TextField, 10, 5, Label, c.width, BoundText(text));
    Script(c.keys);
    Script({Esc});
    ASSERT_TRUE(Run()) << where;
    EXPECT_EQ(text.Str(), c.expected) << where;
    EXPECT_EQ(RowText(5, 10, 21), c.cells) << where;
    EXPECT_EQ(Pairs(5, 10, 21), ExpectedPairs(c.cells)) << where;
    EXPECT_EQ(CursorColumn(), c.cursorColumn) << where;
  }
}

struct NumberCase {
  MenuItemKind kind;
  int32_t start;
  uint8_t width;
  std::vector<uint8_t> keys;
  int32_t expected;
  // Columns 10 to 21. A digit echoes at the cursor, one column past the
  // digits, before the field is redrawn: past a full field it stays.
  const char* cells;
  int cursorColumn;
};

TEST_F(MenuEntryTest, NumberEntryKeepsToItsLimitAndWidth) {
  const NumberCase cases[] = {
      {SignedField, 0, 5, Codes("12"), 12, "12...~~~~~~~", 13},
      {SignedField, 0, 5, Codes("32767"), 32767, "327677~~~~~~", 16},
      {SignedField, 0, 5, Codes("327678"), 32767, "327677~~~~~~", 16},
      {SignedField, 3276, 5, Codes("8"), 3276, "3276.~~~~~~~", 15},
      {SignedField, 3276, 5, Codes("7"), 32767, "327677~~~~~~", 16},
      {SignedField, 3277, 5, Codes("0"), 3277, "3277.~~~~~~~", 15},
      {SignedField, 32767, 6, Codes("0"), 32767, "32767.~~~~~~", 16},
      {SignedField, 0, 3, Codes("1234"), 123, "1233~~~~~~~~", 14},
      {SignedField, 0, 0, Codes("5"), 0, "0~~~~~~~~~~~", 12},
      {SignedField, 0, 1, Codes("5"), 5, "5~5~~~~~~~~~", 12},
      {SignedField, 0, 5, Codes("00"), 0, "0....~~~~~~~", 12},
      {SignedField, 7, 5, {Bs}, 0, "0....~~~~~~~", 12},
      {SignedField, -5, 5, {}, -5, "-5...~~~~~~~", 13},
      {SignedField, -5, 5, Codes("7"), 7, "7....~~~~~~~", 12},
      {SignedField, -5, 5, {Bs}, -5, "-5...~~~~~~~", 13},
      {SignedField, 12, 5, Codes("a"), 12, "12...~~~~~~~", 13},
      {SignedField, 12, 5, {0, 72, 0, 80, 13}, 12, "12...~~~~~~~", 13},
      {UnsignedField, 0, 5, Codes("65535"), 65535, "655355~~~~~~", 16},
      {UnsignedField, 6553, 5, Codes("6"), 6553, "6553.~~~~~~~", 15},
      {UnsignedField, 65535, 6, Codes("0"), 65535, "65535.~~~~~~", 16},
      {UnsignedField, 12345, 5, Codes("6"), 12345, "12345~~~~~~~", 16},
      {UnsignedField, 40000, 5, {}, 40000, "40000~~~~~~~", 16},
      // Backspace blanks the cell left of the cursor, here past the field.
      {UnsignedField, 40000, 5, {Bs}, 4000, "4000. ~~~~~~", 15},
  };
  for (const NumberCase& c : cases) {
    int16_t signedValue = static_cast<int16_t>(c.start);
    uint16_t unsignedValue = static_cast<uint16_t>(c.start);
    const bool isSigned = c.kind == SignedField;
    const MenuBound bound =
        isSigned ? MenuBound(BoundSigned{&signedValue}) : MenuBound(BoundUnsigned{&unsignedValue});
    const std::string where = std::string(isSigned ? "signed " : "unsigned ") +
                              std::to_string(c.start) + " width " + std::to_string(c.width) + " " +
                              Describe(c.keys);
    RunField(c.kind, c.width, bound, c.keys, where);
    EXPECT_EQ(isSigned ? int32_t{signedValue} : int32_t{unsignedValue}, c.expected) << where;
    EXPECT_EQ(RowText(5, 10, 21), c.cells) << where;
    EXPECT_EQ(Pairs(5, 10, 21), ExpectedPairs(c.cells)) << where;
    EXPECT_EQ(CursorColumn(), c.cursorColumn) << where;
  }
}

}  // namespace
}  // namespace qm
