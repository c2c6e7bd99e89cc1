// The menu screen image against its description: the rule, the titles from
// the catalogue, the block letters and the name; everything else blank.
#include "shell/menu_screen.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "issue/catalogue.hpp"

namespace qm {
namespace {

uint8_t Ch(int column, int row) {
  return MenuScreen[static_cast<size_t>((row - 1) * 160 + (column - 1) * 2)];
}
uint8_t Attr(int column, int row) {
  return MenuScreen[static_cast<size_t>((row - 1) * 160 + (column - 1) * 2 + 1)];
}

constexpr uint8_t FullBlock = 0xDB, RightHalf = 0xDE, LowerHalf = 0xDC, LeftHalf = 0xDD;
constexpr uint8_t Light = 0xB0, Medium = 0xB1, Dark = 0xB2;

bool InLetters(int column, int row) {
  return row >= 8 && row <= 14 && column >= 12 && column <= 30;
}
bool InName(int column, int row) {
  return row == 16 && column >= 12 && column <= 29;
}

TEST(MenuScreenTest, RuleAndTitlesStandBesideTheMenuRows) {
  for (int k = 1; k <= ArticleCount; ++k) {
    const int row = k + 5;
    EXPECT_EQ(Ch(37, row), 0xB3) << row;
    EXPECT_EQ(Attr(37, row), 0x01) << row;
    const std::string title = IssueCatalogue[static_cast<size_t>(k)].title.Str();
    for (int c = 44; c <= 80; ++c) {
      const size_t i = static_cast<size_t>(c - 44);
      ASSERT_EQ(Ch(c, row), i < title.size() ? static_cast<uint8_t>(title[i]) : ' ')
          << c << "," << row;
      ASSERT_EQ(Attr(c, row), 0x0F) << c << "," << row;
    }
  }
}

TEST(MenuScreenTest, TheNameHasGreekCapitalsInBlueAndCyanLetters) {
  const std::string name =
      "\xE9uillmoor \xE6"
      "agazine";
  for (size_t i = 0; i < name.size(); ++i) {
    const int column = 12 + static_cast<int>(i);
    EXPECT_EQ(Ch(column, 16), static_cast<uint8_t>(name[i])) << column;
    const uint8_t expected = name[i] == ' ' ? 0x0F : (i == 0 || name[i - 1] == ' ') ? 0x01 : 0x03;
    EXPECT_EQ(Attr(column, 16), expected) << column;
  }
}

TEST(MenuScreenTest, TheInitialsAreBlockLettersWithADarkEdgeFadingToTheLowerLeft) {
  const int spans[3][2] = {{12, 17}, {19, 23}, {25, 30}};  // Q, L, M
  for (const auto& span : spans) {
    std::set<uint8_t> glyphs;
    for (int row = 8; row <= 14; ++row)
      for (int column = span[0]; column <= span[1]; ++column) {
        const uint8_t ch = Ch(column, row);
        if (ch == ' ') continue;
        glyphs.insert(ch);
        EXPECT_EQ(Attr(column, row), ch == RightHalf ? 0x08 : 0x05) << column << "," << row;
        const bool edge = column == span[0] || Ch(column - 1, row) == ' ';
        if (edge && ch != LowerHalf && ch != LeftHalf) {
          EXPECT_EQ(ch, RightHalf)
              << "a stroke starts with the dark edge at " << column << "," << row;
        }
        if (ch == Light) {
          EXPECT_TRUE(row >= 13 && column <= span[0] + 2) << column << "," << row;
        }
      }
    for (uint8_t needed : {FullBlock, RightHalf, Light, Medium, Dark})
      EXPECT_TRUE(glyphs.count(needed)) << "letter at " << span[0] << " lacks " << +needed;
  }
}

TEST(MenuScreenTest, EveryOtherCellIsABlankInWhite) {
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const bool menuRow = row >= 6 && row <= 18;
      if (InLetters(column, row) || InName(column, row) ||
          (menuRow && (column == 37 || column >= 44)))
        continue;
      ASSERT_EQ(Ch(column, row), ' ') << column << "," << row;
      ASSERT_EQ(Attr(column, row), 0x0F) << column << "," << row;
    }
}

}  // namespace
}  // namespace qm
