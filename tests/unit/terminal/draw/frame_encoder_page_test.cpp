// A page of short ragged lines moving by 16 lines inside a 20-row window, as PgDn
// and PgUp move the reader's text: with background colour erase the rows
// scrolled in cost only their text, so the four rows kept are scrolled, not
// repainted, whatever the paper; and the page still decodes cell for cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/sample_frames.hpp"
#include "tests/support/vterm_decoder.hpp"

namespace qm {
namespace {

using testing::DecodedTerminal;
using testing::Put;

constexpr Rgb Black{0, 0, 0}, Blue{0, 0, 170}, Cyan{0, 170, 170}, LightGrey{170, 170, 170};

// Short ragged lines, as lists and headings are, with blank lines between.
std::vector<std::string> ShortLines() {
  std::vector<std::string> lines = testing::Prose(100, 7);
  for (size_t i = 0; i < lines.size(); ++i)
    lines[i].resize(std::min(lines[i].size(), 12 + i * 7 % 30));
  return lines;
}

// Prose from line top on rows 3-22, a status row with the line number.
Frame Page(const std::vector<std::string>& prose, int top, Rgb paper) {
  Frame frame;
  frame.cells.assign(80 * 25, Cell{' ', LightGrey, paper});
  for (int row = 0; row < 20; ++row)
    Put(frame, 1, 3 + row, prose[static_cast<size_t>(top + row)], LightGrey, paper);
  Put(frame, 0, 24, std::string(80, ' '), Black, Cyan);
  Put(frame, 2, 24, "Line " + std::to_string(top + 1), Black, Cyan);
  return frame;
}

TEST(FrameEncoderPage, SixteenLinesScrollTheRowsKept) {
  struct Case {
    const char* name;
    int from;  // the first line shown before, then after
    int to;
    Rgb paper;
  };
  const Case cases[] = {
      // name            from  to  paper
      {"down, black", 40, 56, Black},
      {"up, black", 56, 40, Black},
      {"down, blue", 40, 56, Blue},
      {"up, blue", 56, 40, Blue},
  };
  const std::vector<std::string> prose = ShortLines();
  TerminalProfile profile;
  profile.colourMode = ColourMode::Direct;
  profile.backgroundColourErase = true;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FrameEncoder encoder;
    encoder.SetProfile(profile);
    DecodedTerminal terminal(80, 25);
    terminal.Check(DecodedTerminal::Decoding::Bce);
    terminal.Feed(encoder.Encode(Page(prose, test.from, test.paper)));
    terminal.TakeScrolls();
    const Frame after = Page(prose, test.to, test.paper);
    terminal.Feed(encoder.Encode(after));
    EXPECT_EQ(terminal.Mismatch(after, 0, 0), "");
    int moved = 0;
    for (const DecodedTerminal::ScrollRecord& scroll : terminal.TakeScrolls())
      moved += scroll.amount;
    EXPECT_EQ(moved, test.to - test.from);
  }
}

}  // namespace
}  // namespace qm
