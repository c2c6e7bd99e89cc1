// Screen helpers on the test host: texts, positioned writes, the cursor
// shape, the wipe row by row, and the fades against the DAC.
#include "screen/screen_services.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/pc_fixture.hpp"

namespace qm {
namespace {

using testing::PcTest;

struct NumberCase {
  int32_t value;
  uint8_t width;
  const char* expected;
};

TEST(NumberTextTest, RightAlignsAndNeverCuts) {
  const NumberCase cases[] = {
      {7, 4, "   7"},   {-12, 0, "-12"},        {12345, 4, "12345"}, {0, 0, "0"},
      {594, 4, " 594"}, {-32768, 7, " -32768"}, {65535, 0, "65535"},
      {INT32_MIN, 12, " -2147483648"}, {INT32_MAX, 0, "2147483647"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.value, c.width).Str(), c.expected) << c.value << " width " << +c.width;
  }
  EXPECT_EQ(NumberText(-5, 255).View(), std::string(253, ' ') + "-5");
}

struct PadCase {
  const char* text;
  uint8_t width;
  uint8_t mode;
  const char* expected;
};

TEST(PadTextTest, FillsOnTheChosenSideOnly) {
  const PadCase cases[] = {
      {"ab", 5, 1, "ab..."}, {"ab", 5, 2, "...ab"}, {"ab", 2, 1, "ab"}, {"ab", 1, 2, "ab"},
      {"ab", 5, 0, "ab"},    {"ab", 5, 3, "ab"},    {"", 3, 1, "..."},  {"abcdef", 3, 1, "abcdef"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PadText(c.text, '.', c.width, c.mode).Str(), c.expected)
        << '"' << c.text << "\" width " << +c.width << " mode " << +c.mode;
  }
}

TEST(PadTextTest, WidthOf255FillsToTheWholeCapacity) {
  EXPECT_EQ(PadText("x", '-', 255, 1).length, 255);
  EXPECT_EQ(PadText("x", '-', 255, 2).View().back(), 'x');
}

class ScreenServicesTest : public PcTest {
 protected:
  // An image whose every row is distinct: row r filled with 'A' + r - 1.
  static ScreenImage Lettered() {
    ScreenImage image{};
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < 80; ++column) {
        image[row * 160 + column * 2] = static_cast<uint8_t>('A' + row);
        image[row * 160 + column * 2 + 1] = static_cast<uint8_t>(0x10 + row % 7);
      }
    return image;
  }
  static char RowLetterOf(const PresentedFrame& frame, int row) {
    return static_cast<char>(frame.screen[(row - 1) * 160]);
  }
};

TEST_F(ScreenServicesTest, WriteAtLeavesTheCursorBehindTheText) {
  SetForeground(14);
  SetBackground(1);
  WriteAt(10, 3, "Quill");
  EXPECT_EQ(RowText(3, 10, 14), "Quill");
  EXPECT_EQ(AttrAt(10, 3), 0x1E);
  ConsoleWrite("moor");
  EXPECT_EQ(RowText(3, 10, 18), "Quillmoor");
}

TEST_F(ScreenServicesTest, FullRowWriteOnTheLastRowScrolls) {
  const std::string eighty(80, 'z');
  WriteAt(1, 25, Text(eighty));
  EXPECT_EQ(RowText(24), eighty);
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(pc.video.cursorColumn, 0);
  EXPECT_EQ(pc.video.cursorRow, 24);
}

TEST_F(ScreenServicesTest, CursorShapeRoundTripsThroughHideAndShow) {
  pc.video.cursorStart = 0x0B;
  pc.video.cursorEnd = 0x0C;
  HideCursor();
  EXPECT_EQ(pc.video.cursorStart, 0x2B);
  EXPECT_TRUE(pc.video.CursorHidden());
  EXPECT_EQ(pc.video.cursorEnd, 0x0C);
  ShowCursor();
  EXPECT_EQ(pc.video.cursorStart, 0x0B);
  EXPECT_EQ(pc.video.cursorEnd, 0x0C);
}

struct CursorBitsCase {
  uint8_t start;
  uint8_t hidden;  // the start after HideCursor
  uint8_t shown;   // and after ShowCursor
};

// Bit 5 alone hides: the scan lines and the bits above it are the shape's.
TEST_F(ScreenServicesTest, HideAndShowChangeBitFiveOfTheStartAlone) {
  const CursorBitsCase cases[] = {
      // start, hidden, shown
      {0x00, 0x20, 0x00}, {0x06, 0x26, 0x06}, {0x1F, 0x3F, 0x1F},
      {0x20, 0x20, 0x00}, {0x2B, 0x2B, 0x0B}, {0x40, 0x60, 0x40},
      {0x5F, 0x7F, 0x5F}, {0xC7, 0xE7, 0xC7}, {0xFF, 0xFF, 0xDF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start));
    pc.video.cursorStart = c.start;
    pc.video.cursorEnd = 0x1C;
    EXPECT_EQ(pc.video.CursorHidden(), c.start == c.hidden);
    for (int twice = 0; twice < 2; ++twice) {
      HideCursor();
      EXPECT_EQ(pc.video.cursorStart, c.hidden);
      EXPECT_TRUE(pc.video.CursorHidden());
    }
    for (int twice = 0; twice < 2; ++twice) {
      ShowCursor();
      EXPECT_EQ(pc.video.cursorStart, c.shown);
      EXPECT_FALSE(pc.video.CursorHidden());
    }
    EXPECT_EQ(pc.video.cursorEnd, 0x1C);
  }
}

TEST_F(ScreenServicesTest, WipeUpRaisesTheImageOneRowAStep) {
  WipeScreen(Lettered(), WipeUp, 0);
  const auto& frames = host.Frames();
  ASSERT_EQ(frames.size(), 26u);
  for (int k = 0; k <= 25; ++k) {
    const PresentedFrame& frame = frames[k];
    EXPECT_EQ(frame.timeMs, static_cast<uint64_t>(k * 25 - k * (k - 1) / 2)) << "step " << k;
    for (int row = 1; row <= 25; ++row) {
      const char expected = row >= 26 - k ? static_cast<char>('A' + row - (26 - k)) : ' ';
      ASSERT_EQ(RowLetterOf(frame, row), expected) << "step " << k << " row " << row;
    }
  }
  EXPECT_EQ(host.NowMs(), 325u);
  EXPECT_TRUE(
      std::equal(frames.back().screen.begin(), frames.back().screen.end(), Lettered().begin()));
}

TEST_F(ScreenServicesTest, WipeDownLowersTheImageOneRowAStep) {
  WipeScreen(Lettered(), WipeDown, 25);
  const auto& frames = host.Frames();
  ASSERT_EQ(frames.size(), 26u);
  for (int k = 0; k <= 25; ++k) {
    for (int row = 1; row <= 25; ++row) {
      const char expected = row <= k ? static_cast<char>('A' + (25 - k) + row - 1) : ' ';
      ASSERT_EQ(RowLetterOf(frames[k], row), expected) << "step " << k << " row " << row;
    }
  }
  EXPECT_EQ(host.NowMs(), 325u);
}

TEST_F(ScreenServicesTest, WipeDownBelowSpeed25WaitsNothingInsteadOfWrapping) {
  WipeScreen(Lettered(), WipeDown, 10);
  EXPECT_EQ(host.NowMs(), 55u);  // 10 + 9 + ... + 1, then zeros
}

TEST_F(ScreenServicesTest, OtherWipeDirectionsDoNothing) {
  for (uint8_t direction : {0, 3, 255}) {
    const auto before = pc.video.memory;
    WipeScreen(Lettered(), direction, 25);
    EXPECT_EQ(pc.video.memory, before) << "direction " << +direction;
    EXPECT_EQ(host.NowMs(), 0u) << "direction " << +direction;
  }
}

TEST_F(ScreenServicesTest, DacEntriesGoThroughThePorts) {
  WriteDacEntry(200, 1, 2, 70);  // components are six bits
  uint8_t r, g, b;
  ReadDacEntry(200, r, g, b);
  EXPECT_EQ((DacEntry{r, g, b}), (DacEntry{1, 2, 6}));
  ReadDacEntry(20, r, g, b);  // brown
  EXPECT_EQ((DacEntry{r, g, b}), (DacEntry{42, 21, 0}));
}

TEST_F(ScreenServicesTest, BrightnessScalesAndDropsTheRemainder) {
  SavedPalette.fill({63, 1, 32});
  SetBrightness(32);
  EXPECT_EQ(pc.dac.Entry(5), (DacEntry{32, 0, 16}));
  SetBrightness(63);
  EXPECT_EQ(pc.dac.Entry(63), (DacEntry{63, 1, 32}));
  SetBrightness(0);
  EXPECT_EQ(pc.dac.Entry(0), (DacEntry{0, 0, 0}));
  EXPECT_EQ(pc.dac.Entry(64), (DacEntry{0, 0, 0})) << "entries past 63 are not touched";
}

TEST_F(ScreenServicesTest, FadeOutThenInGivesThePaletteBackIn64StepsOf3Ms) {
  WriteDacEntry(9, 10, 20, 30);  // a palette that is not the standard one
  WriteDacEntry(100, 5, 5, 5);   // beyond the faded range
  const auto before = pc.dac.Entries();
  FadeOut(3);
  ASSERT_EQ(host.Frames().size(), 64u);
  EXPECT_EQ(host.Frames().front().palette[9], (DacEntry{10, 20, 30})) << "first step is level 63";
  EXPECT_EQ(host.Frames().back().palette[63], (DacEntry{0, 0, 0}));
  EXPECT_EQ(host.NowMs(), 192u);
  FadeIn(3);
  ASSERT_EQ(host.Frames().size(), 128u);
  EXPECT_EQ(host.Frames()[64].palette[63], (DacEntry{0, 0, 0})) << "first step is black";
  for (size_t i = 1; i < host.Frames().size(); ++i)
    EXPECT_EQ(host.Frames()[i].timeMs - host.Frames()[i - 1].timeMs, 3u);
  EXPECT_EQ(host.NowMs(), 384u);
  EXPECT_EQ(pc.dac.Entries(), before);
}

}  // namespace
}  // namespace qm
