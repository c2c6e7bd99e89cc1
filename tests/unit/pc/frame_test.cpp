// MakeFrame beside the resolved colours: each cell's text colour numbers
// (the blink bit dropped) and the 16 colours the DAC gives them now, so a
// DAC change shows in the colours and not in the numbers.
#include "pc/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/support/pc_fixture.hpp"

namespace qm {
namespace {

class MakeFrameTest : public testing::PcTest {};

std::vector<Cell> RowOf(const Frame& frame, int r) {
  return std::vector<Cell>(&frame.At(0, r), &frame.At(0, r) + frame.columns);
}

// MakeFrame's account of kept against before, the frame it held: a row told
// unchanged holds the cells it held, a row told moved holds the cells of the
// row it came from and not its own, a row built anew differs and holds its
// old cells outside the columns told changed; the moves go one way.
void ExpectAccountAgainst(const Frame& before, const Frame& kept) {
  int up = 0, down = 0;
  for (int r = 0; r < kept.rows; ++r) {
    const int from = kept.rowFrom[static_cast<size_t>(r)];
    SCOPED_TRACE(::testing::Message() << "row " << r << " from " << from);
    if (from != r) {
      EXPECT_FALSE(RowOf(kept, r) == RowOf(before, r));
    }
    if (from >= 0) {
      EXPECT_TRUE(RowOf(kept, r) == RowOf(before, from));
    } else {
      // Outside the columns told changed, the cells it held.
      const size_t first = static_cast<size_t>(kept.changedFrom[static_cast<size_t>(r)]);
      const size_t end = static_cast<size_t>(kept.changedTo[static_cast<size_t>(r)]);
      const std::vector<Cell> now = RowOf(kept, r), then = RowOf(before, r);
      EXPECT_LT(first, end);
      EXPECT_TRUE(std::equal(now.begin(), now.begin() + static_cast<long>(first), then.begin()));
      EXPECT_TRUE(std::equal(now.begin() + static_cast<long>(end), now.end(),
                             then.begin() + static_cast<long>(end)));
    }
    up += from > r;
    down += from >= 0 && from < r;
  }
  EXPECT_TRUE(up == 0 || down == 0) << up << " up, " << down << " down";
}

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
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(pc);
    const Frame before = kept;
    MakeFrame(pc, kept);
    const Frame fresh = MakeFrame(pc);
    for (int r = 0; r < 25; ++r) EXPECT_TRUE(RowOf(kept, r) == RowOf(fresh, r)) << "row " << r;
    EXPECT_EQ(kept.previousSerial, before.serial);
    EXPECT_NE(kept.serial, before.serial);
    ASSERT_EQ(kept.rowFrom.size(), 25u);
    ExpectAccountAgainst(before, kept);
    EXPECT_EQ(kept.colours, fresh.colours);
    EXPECT_EQ(kept.cursorColumn, fresh.cursorColumn);
    EXPECT_EQ(kept.cursorRow, fresh.cursorRow);
  }
}

// A kept frame's rows lie wherever moves left them: after many moves both
// ways, rows alike moved from one row, rows changed in place and new ones,
// and modes of other sizes (40 columns, 50 rows) between, every row read
// through Row and through At is the row of the frame built afresh, its rows
// still take every run once, and the account holds at every step.
TEST_F(MakeFrameTest, RowsByPlaceReadBackAsTheFreshFrame) {
  uint32_t seed = 12345;
  const auto next = [&seed](int below) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(below));
  };
  const auto fill = [&] {
    for (int row = 0; row < pc.video.Rows(); ++row)
      for (int column = 0; column < pc.video.Columns(); ++column)
        // Every third row blank, so that rows alike are many.
        Poke(column, row, row % 3 == 0 ? ' ' : static_cast<uint8_t>('a' + (row * 7 + column) % 26),
             static_cast<uint8_t>(0x07 + (row % 5) * 0x10));
  };
  const auto rowAddress = [&](int row) { return &pc.video.memory[Video::Offset(0, row)]; };
  const uint16_t modes[] = {3, 3 | Font8x8, 1, 3};  // 80 x 25, 80 x 50, 40 x 25, 80 x 25
  Frame kept;
  for (const uint16_t mode : modes) {
    pc.video.SetMode(mode, 50);
    fill();
    for (int step = 0; step < 120; ++step) {
      const int rows = pc.video.Rows(), columns = pc.video.Columns();
      const int what = next(7), a = next(rows), b = next(rows), n = 1 + next(4);
      const int top = std::min(a, b), bottom = std::max(a, b);
      SCOPED_TRACE(::testing::Message() << "mode " << mode << ", step " << step << ": " << what
                                        << " rows " << top << "-" << bottom << " by " << n);
      switch (what) {
        case 0:  // rows top..bottom scrolled up by n, the rows left as they were
        case 1:  // or down
          if (bottom - top >= n)
            std::memmove(rowAddress(what == 0 ? top : top + n),
                         rowAddress(what == 0 ? top + n : top),
                         Video::RowBytes * static_cast<size_t>(bottom - top + 1 - n));
          break;
        case 2:  // a row copied over another
          std::memcpy(rowAddress(b), rowAddress(a), Video::RowBytes);
          break;
        case 3:  // a few cells written
          for (int k = 0; k < n; ++k)
            Poke(next(columns), a, static_cast<uint8_t>('A' + next(26)),
                 static_cast<uint8_t>(next(128)));
          break;
        case 4:  // two rows swapped
          std::swap_ranges(rowAddress(a), rowAddress(a) + Video::RowBytes, rowAddress(b));
          break;
        case 5:  // a blink bit
          pc.video.memory[Video::Offset(next(columns), a) + 1] ^= 0x80;
          break;
        default:  // nothing
          break;
      }
      const Frame before = kept;
      MakeFrame(pc, kept);
      const Frame fresh = MakeFrame(pc);
      ASSERT_EQ(kept.rows, rows);
      ASSERT_EQ(kept.columns, columns);
      ASSERT_EQ(kept.rowAt.size(), static_cast<size_t>(rows));
      std::vector<int> runs = kept.rowAt;
      std::sort(runs.begin(), runs.end());
      for (int r = 0; r < rows; ++r) ASSERT_EQ(runs[static_cast<size_t>(r)], r) << "a run twice";
      for (int r = 0; r < rows; ++r) {
        EXPECT_TRUE(std::equal(kept.Row(r), kept.Row(r) + columns, fresh.Row(r))) << "row " << r;
        for (int column = 0; column < columns; ++column)
          ASSERT_EQ(kept.At(column, r), fresh.At(column, r)) << column << "," << r;
      }
      // A frame of a new size is built whole, with no account.
      ASSERT_EQ(kept.previousSerial == 0, step == 0);
      if (step == 0) continue;
      EXPECT_EQ(kept.previousSerial, before.serial);
      ExpectAccountAgainst(before, kept);
    }
  }
}

}  // namespace
}  // namespace qm
