// MakeFrame beside the resolved colours: each cell's text colour numbers
// (the blink bit dropped) and the 16 colours the DAC gives them now, so a
// DAC change shows in the colours and not in the numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/frame.hpp"
#include "tests/support/pc_fixture.hpp"

namespace qm {
namespace {

class MakeFrameTest : public testing::PcTest {};

TEST_F(MakeFrameTest, CellsCarryTheirColourNumbersAndTheFrameTheirColours) {
  struct Row {
    int column;
    int row;
    uint8_t attr;
    int fore;
    int back;
  };
  const Row table[] = {// column, row, attribute, foreground, background
                       {0, 0, 0x07, 7, 0},
                       {3, 4, 0x1E, 14, 1},
                       {79, 24, 0x9C, 12, 1},
                       {40, 12, 0xF0, 0, 7}};
  for (const Row& row : table) Poke(row.column, row.row, 'Q', row.attr);
  pc.dac.SetEntry(ColourToDacEntry[14], {63, 0, 0});
  const Frame frame = MakeFrame(pc);
  for (int colour = 0; colour < 16; ++colour)
    EXPECT_EQ(frame.colours[static_cast<size_t>(colour)], ColourOf(pc, colour)) << colour;
  EXPECT_EQ(frame.colours[14], (Rgb{255, 0, 0}));
  for (const Row& row : table) {
    SCOPED_TRACE(::testing::Message() << "cell " << row.column << "," << row.row);
    const Cell& cell = frame.At(row.column, row.row);
    EXPECT_EQ(cell.ch, 'Q');
    EXPECT_EQ(cell.foreColour, row.fore);
    EXPECT_EQ(cell.backColour, row.back);
    EXPECT_EQ(cell.fore, ColourOf(pc, row.fore));
    EXPECT_EQ(cell.back, ColourOf(pc, row.back));
  }
}

// A kept frame, built again after each change, is the frame built afresh:
// rows written, scrolled up and down, a colour changed, the cursor moved.
// Its account of the rows is exact: a row told unchanged holds the cells it
// held, a row told moved holds the cells of the row it came from, and every
// other row changed; the moves of a frame go one way.
TEST_F(MakeFrameTest, AKeptFrameFollowsEveryChange) {
  struct Step {
    const char* what;
    void (*change)(Pc& pc);
  };
  const Step steps[] = {
      // what, change
      {"nothing", [](Pc&) {}},
      {"a row written",
       [](Pc& pc) {
         for (int column = 0; column < 80; ++column)
           pc.video.memory[Video::Offset(column, 3)] = static_cast<uint8_t>('a' + column % 26);
       }},
      {"scrolled up", [](Pc& pc) { pc.video.ScrollUp(0x1E); }},
      {"scrolled up again", [](Pc& pc) { pc.video.ScrollUp(0x07); }},
      {"an attribute", [](Pc& pc) { pc.video.memory[Video::Offset(5, 1) + 1] = 0x4F; }},
      {"two cells of a row, apart",
       [](Pc& pc) {
         pc.video.memory[Video::Offset(17, 8)] = '#';
         pc.video.memory[Video::Offset(21, 8)] = '#';
       }},
      {"a colour",
       [](Pc& pc) {
         pc.dac.SetEntry(ColourToDacEntry[7], {10, 20, 30});
       }},
      {"the cursor", [](Pc& pc) { pc.video.SetCursorPosition(7, 9); }},
      {"scrolled down",
       [](Pc& pc) {
         std::memmove(&pc.video.memory[Video::Offset(0, 3)], &pc.video.memory[Video::Offset(0, 2)],
                      Video::RowBytes * 20);
       }},
      {"a blink bit alone", [](Pc& pc) { pc.video.memory[Video::Offset(9, 6) + 1] |= 0x80; }},
      {"the blinking row moved up",
       [](Pc& pc) {
         std::memmove(&pc.video.memory[Video::Offset(0, 5)], &pc.video.memory[Video::Offset(0, 6)],
                      Video::RowBytes);
       }},
      {"one row up and one down",
       [](Pc& pc) {
         std::memcpy(&pc.video.memory[Video::Offset(0, 10)], &pc.video.memory[Video::Offset(0, 11)],
                     Video::RowBytes);
         std::memcpy(&pc.video.memory[Video::Offset(0, 21)], &pc.video.memory[Video::Offset(0, 20)],
                     Video::RowBytes);
       }},
  };
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column)
      Poke(column, row, static_cast<uint8_t>('A' + (row + column) % 26),
           static_cast<uint8_t>(row * 16 + column % 16));
  Frame kept;
  MakeFrame(pc, kept);
  const auto row = [](const Frame& frame, int r) {
    return std::vector<Cell>(&frame.At(0, r), &frame.At(0, r) + frame.columns);
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(pc);
    const Frame before = kept;
    MakeFrame(pc, kept);
    const Frame fresh = MakeFrame(pc);
    for (int r = 0; r < 25; ++r) EXPECT_TRUE(row(kept, r) == row(fresh, r)) << "row " << r;
    EXPECT_EQ(kept.previousSerial, before.serial);
    EXPECT_NE(kept.serial, before.serial);
    ASSERT_EQ(kept.rowFrom.size(), 25u);
    int up = 0, down = 0;
    for (int r = 0; r < 25; ++r) {
      const int from = kept.rowFrom[static_cast<size_t>(r)];
      SCOPED_TRACE(::testing::Message() << "row " << r << " from " << from);
      if (from != r) {
        EXPECT_FALSE(row(kept, r) == row(before, r));
      }
      if (from >= 0) {
        EXPECT_TRUE(row(kept, r) == row(before, from));
      } else {
        // Outside the columns told changed, the cells it held.
        const size_t first = static_cast<size_t>(kept.changedFrom[static_cast<size_t>(r)]);
        const size_t end = static_cast<size_t>(kept.changedTo[static_cast<size_t>(r)]);
        const std::vector<Cell> now = row(kept, r), then = row(before, r);
        EXPECT_LT(first, end);
        EXPECT_TRUE(std::equal(now.begin(), now.begin() + static_cast<long>(first), then.begin()));
        EXPECT_TRUE(std::equal(now.begin() + static_cast<long>(end), now.end(),
                               then.begin() + static_cast<long>(end)));
      }
      up += from > r;
      down += from >= 0 && from < r;
    }
    EXPECT_TRUE(up == 0 || down == 0) << up << " up, " << down << " down";
    EXPECT_EQ(kept.colours, fresh.colours);
    EXPECT_EQ(kept.cursorColumn, fresh.cursorColumn);
    EXPECT_EQ(kept.cursorRow, fresh.cursorRow);
  }
}

}  // namespace
}  // namespace qm
