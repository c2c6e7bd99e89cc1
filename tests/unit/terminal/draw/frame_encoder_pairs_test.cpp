// The frame encoder, in 24-bit colour, from one frame to the next over the
// changes the reader makes: scrolls by 1, 22 and 23 rows both ways, a wipe step, a fade step, a
// number change and a repaint after a resize. Each pair is encoded for a
// terminal with background colour erase, whose decoding then takes erased
// cells in the pen's paper, and for one without, whose decoding must show
// every cell both with and without it; both show the frame cell for cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/sample_frames.hpp"
#include "tests/support/text_screens.hpp"
#include "tests/support/vterm_decoder.hpp"

namespace qm {
namespace {

using testing::DecodedTerminal;
using testing::FrameOf;
using testing::TextScreen;

const std::vector<std::string>& Lines() {
  static const std::vector<std::string> prose = testing::Prose(200, 14);
  return prose;
}

// 25 rows of prose from line top, every seventh in yellow on blue: rows
// differ in paper as well as in text.
Frame Page(int top) {
  TextScreen screen;
  for (int row = 0; row < testing::ScreenRows; ++row) {
    const int line = top + row;
    const uint8_t attr = line % 7 == 0 ? 0x1E : 0x07;
    screen.Put(0, row, std::string(testing::ScreenColumns, ' '), attr);
    screen.Put(0, row, Lines()[static_cast<size_t>(line)], attr);
  }
  return FrameOf(screen);
}

Frame Viewer(int top) {
  return FrameOf(testing::ViewerTextScreen(Lines(), top));
}

// The viewer with only its line number changed.
Frame Renumbered(int top) {
  Frame frame = Viewer(top);
  frame.At(19, 24).ch =
      static_cast<uint8_t>(frame.At(19, 24).ch == '9' ? '0' : frame.At(19, 24).ch + 1);
  return frame;
}

struct Pair {
  const char* name;
  Frame before;
  Frame after;
  int beforeColumns;  // the terminal's before a resize, else 80
  int beforeRows;     // else 25
};

std::vector<Pair> Pairs() {
  const TextScreen menu = testing::MenuTextScreen();
  const TextScreen viewer = testing::ViewerTextScreen(Lines(), 40);
  return {
      // name, before, after, terminal before (columns, rows)
      {"up by 1", Page(50), Page(51), 80, 25},
      {"up by 22", Page(50), Page(72), 80, 25},
      {"up by 23", Page(50), Page(73), 80, 25},
      {"down by 1", Page(50), Page(49), 80, 25},
      {"down by 22", Page(50), Page(28), 80, 25},
      {"down by 23", Page(50), Page(27), 80, 25},
      {"viewer up by 1", Viewer(40), Viewer(41), 80, 25},
      {"wipe step", FrameOf(testing::WipeStep(menu, viewer, true, 12)),
       FrameOf(testing::WipeStep(menu, viewer, true, 13)), 80, 25},
      {"fade step", FrameOf(menu, 40), FrameOf(menu, 39), 80, 25},
      {"number change", Viewer(40), Renumbered(40), 80, 25},
      {"resize repaint", Viewer(40), Viewer(40), 100, 30},
  };
}

// The bytes of after once the terminal shows before; empty if after does
// not show right.
::testing::AssertionResult Encode(bool bce, const Pair& pair, size_t& bytes) {
  TerminalProfile profile;
  profile.colourMode = ColourMode::Direct;
  profile.scrollMethod = ScrollMethod::ScrollUpDown;
  profile.backgroundColourErase = bce;
  profile.synchronizedOutput = true;
  FrameEncoder encoder;
  encoder.SetProfile(profile);
  encoder.SetViewport(pair.beforeColumns, pair.beforeRows, (pair.beforeColumns - 80) / 2,
                      (pair.beforeRows - 25) / 2);
  const std::string before = encoder.Encode(pair.before);
  const bool resized = pair.beforeColumns != 80 || pair.beforeRows != 25;
  DecodedTerminal terminal(80, 25);
  const auto decoding = bce ? DecodedTerminal::Decoding::Bce : DecodedTerminal::Decoding::Both;
  terminal.Check(decoding);
  if (resized) {
    // What a terminal shows after a resize is its own: here, scribbles.
    encoder.SetViewport(80, 25, 0, 0);
    encoder.Invalidate();
    terminal.Feed("\x1b[44m\x1b[2Jscribble\x1b[12;30Hscribble");
  } else {
    terminal.Feed(before);
    const std::string fault = terminal.Mismatch(pair.before, 0, 0);
    if (!fault.empty()) return ::testing::AssertionFailure() << "before: " << fault;
  }
  const std::string after = encoder.Encode(pair.after);
  bytes = after.size();
  terminal.Feed(after);
  const std::string fault = terminal.Mismatch(pair.after, 0, 0);
  if (!fault.empty()) return ::testing::AssertionFailure() << "after: " << fault;
  return ::testing::AssertionSuccess();
}

// Every pair shows right with and without erase, and erasing with the paper
// costs less than painting over the table.
TEST(FrameEncoderPairs, EveryChangeShowsCellForCell) {
  size_t painted = 0, erased = 0;
  for (const Pair& pair : Pairs()) {
    SCOPED_TRACE(pair.name);
    size_t bytes = 0;
    EXPECT_TRUE(Encode(false, pair, bytes)) << "without bce";
    painted += bytes;
    EXPECT_TRUE(Encode(true, pair, bytes)) << "with bce";
    erased += bytes;
  }
  EXPECT_LT(erased, painted);
}

}  // namespace
}  // namespace qm
