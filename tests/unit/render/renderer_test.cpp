// The renderer against what the VGA shows: block and line glyphs fill their
// rows, the ninth column repeats the eighth only for the line-drawing codes,
// colours come through the DAC, the cursor sits in its scan lines in the
// cell's colour, and a blinking glyph is gone in the off phase. Every one
// of the 256 codes has a glyph.
#include "render/renderer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/test_host.hpp"
#include "render/vga_font.hpp"
#include "tests/support/pc_fixture.hpp"

namespace qm {
namespace {

class RendererTest : public testing::PcTest {
 protected:
  // The cell's pixels as 16 rows of nine bits, leftmost first; a pixel is
  // set where it shows ink, and must otherwise show paper.
  static std::vector<unsigned> InkOf(const Image& image, int column, int row, Rgb ink, Rgb paper) {
    std::vector<unsigned> lines;
    for (int line = 0; line < CellHeight; ++line) {
      unsigned bits = 0;
      for (int dot = 0; dot < CellWidth; ++dot) {
        const Rgb pixel = image.At(column * CellWidth + dot, row * CellHeight + line);
        EXPECT_TRUE(pixel == ink || pixel == paper) << "line " << line << " dot " << dot;
        bits = bits << 1 | (pixel == ink ? 1u : 0u);
      }
      lines.push_back(bits);
    }
    return lines;
  }
  Rgb Colour(int number) const { return ColourOf(pc, number); }
};

// Lines first..last hold bits, the others nothing.
std::vector<unsigned> Band(int first, int last, unsigned bits) {
  std::vector<unsigned> lines(CellHeight, 0);
  for (int line = first; line <= last; ++line) lines[static_cast<size_t>(line)] = bits;
  return lines;
}

TEST_F(RendererTest, BlockAndLineGlyphsFillTheirRowsAndTheNinthColumnOnlyForLineCodes) {
  struct Case {
    uint8_t code;
    std::vector<unsigned> lines;
  };
  const Case cases[] = {// code, the nine pixels of each line
                        {0xDB, Band(0, 15, 0x1FF)},
                        {0x20, Band(0, 15, 0)},
                        {0xDC, Band(8, 15, 0x1FF)},
                        {0xDF, Band(0, 6, 0x1FF)},
                        {0xC4, Band(7, 7, 0x1FF)},
                        {0x5F, Band(13, 13, 0x1FE)},  // a letter's ninth column stays paper
                        {0xB3, Band(0, 15, 0x030)}};
  const uint8_t attr = 0x1E;  // yellow on blue
  for (size_t i = 0; i < std::size(cases); ++i) Poke(static_cast<int>(i), 2, cases[i].code, attr);
  pc.video.cursorStart = 0x20;
  const Image image = Render(ScreenOf(pc));
  ASSERT_EQ(image.width, 720);
  ASSERT_EQ(image.height, 400);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << "code " << std::hex << int{cases[i].code});
    EXPECT_EQ(InkOf(image, static_cast<int>(i), 2, Colour(14), Colour(1)), cases[i].lines);
  }
}

TEST_F(RendererTest, TheNinthColumnRepeatsTheEighthExactlyForC0ToDF) {
  for (int code = 0; code < 256; ++code)
    Poke(code % 80, code / 80, static_cast<uint8_t>(code), 0x07);
  pc.video.cursorStart = 0x20;
  const Image image = Render(ScreenOf(pc));
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(::testing::Message() << "code " << std::hex << code);
    const bool repeats = code >= 0xC0 && code <= 0xDF;
    const std::vector<unsigned> lines = InkOf(image, code % 80, code / 80, Colour(7), Colour(0));
    for (int line = 0; line < CellHeight; ++line) {
      const unsigned eighth = lines[static_cast<size_t>(line)] >> 1 & 1u;
      const unsigned ninth = lines[static_cast<size_t>(line)] & 1u;
      EXPECT_EQ(ninth, repeats ? eighth : 0u) << "line " << line;
    }
  }
}

TEST_F(RendererTest, EveryCodeHasItsGlyph) {
  for (int code = 0; code < 256; ++code) {
    unsigned ink = 0;
    for (int line = 0; line < FontHeight; ++line) ink |= GlyphRow(static_cast<uint8_t>(code), line);
    const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
    EXPECT_EQ(ink == 0, blank) << "code " << std::hex << code;
  }
}

TEST_F(RendererTest, ADacChangeChangesThePixelsOfThatColourAndNothingElse) {
  Poke(0, 0, 0xDB, 0x0E);
  Poke(1, 0, 'Q', 0x4E);
  Poke(2, 0, 0xB1, 0xE2);
  pc.video.cursorStart = 0x20;
  const Image before = Render(ScreenOf(pc));
  pc.dac.SetEntry(ColourToDacEntry[14], {0, 63, 0});
  const TextScreen screen = ScreenOf(pc);
  const Image after = Render(screen);
  int changed = 0, wrong = 0;
  for (int y = 0; y < before.height; ++y)
    for (int x = 0; x < before.width; ++x) {
      const bool yellow = before.At(x, y) == Rgb{255, 255, 85};
      const Rgb expected = yellow ? Rgb{0, 255, 0} : before.At(x, y);
      wrong += after.At(x, y) != expected;
      changed += yellow;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(changed, 16 * 9);
  // A recorded frame of the same machine draws the same.
  EXPECT_EQ(Render(ScreenOf(TestHost::Capture(pc, 0))), after);
}

TEST_F(RendererTest, TheCursorFillsItsScanLinesInTheCellsColour) {
  struct Case {
    uint8_t start;
    uint8_t end;
    std::vector<unsigned> lines;
  };
  const Case cases[] = {// BIOS shape start, end; the cell's lines as the VGA shows them
                        {6, 7, Band(13, 14, 0x1FF)},
                        {0, 7, Band(0, 14, 0x1FF)},
                        {12, 15, Band(12, 15, 0x1FF)},
                        {7, 6, Band(0, 15, 0)},
                        {0x26, 7, Band(0, 15, 0)}};
  Poke(5, 3, ' ', 0x2C);  // light red on green
  pc.video.SetCursorPosition(5, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "shape " << int{c.start} << "-" << int{c.end});
    pc.video.cursorStart = c.start;
    pc.video.cursorEnd = c.end;
    const Image image = Render(ScreenOf(pc));
    EXPECT_EQ(InkOf(image, 5, 3, Colour(12), Colour(2)), c.lines);
    EXPECT_EQ(Render(ScreenOf(TestHost::Capture(pc, 0))), image);
  }
}

TEST_F(RendererTest, ABlinkingGlyphIsHiddenInTheOffPhaseOnItsLowBackground) {
  Poke(0, 0, 0xDB, 0x9E);  // blinking yellow on blue, not light blue
  Poke(1, 0, 0xDB, 0x1E);
  pc.video.cursorStart = 0x20;
  const TextScreen screen = ScreenOf(pc);
  ASSERT_TRUE(HasBlinkingCell(screen));
  const Image on = Render(screen, BlinkPhase::GlyphShown);
  const Image off = Render(screen, BlinkPhase::GlyphHidden);
  EXPECT_EQ(InkOf(on, 0, 0, Colour(14), Colour(1)), Band(0, 15, 0x1FF));
  EXPECT_EQ(InkOf(off, 0, 0, Colour(14), Colour(1)), Band(0, 15, 0));
  for (const Image* image : {&on, &off})
    EXPECT_EQ(InkOf(*image, 1, 0, Colour(14), Colour(1)), Band(0, 15, 0x1FF));
  Poke(0, 0, 0xDB, 0x1E);
  EXPECT_FALSE(HasBlinkingCell(ScreenOf(pc)));
  EXPECT_EQ(Render(ScreenOf(pc), BlinkPhase::GlyphHidden), Render(ScreenOf(pc)));
}

}  // namespace
}  // namespace qm
