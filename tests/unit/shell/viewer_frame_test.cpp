// The viewer frame against its description, run by run: every cell's
// character and attribute, and nothing left undescribed.
#include "shell/viewer_frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

struct FrameRunCase {
  int row;
  int firstColumn;
  int lastColumn;
  std::string chars;           // one character fills the run
  std::vector<uint8_t> attrs;  // one attribute fills the run
};

// The two labels of the status row: darker at both ends.
const std::vector<uint8_t> LabelShade = {0x08, 0x07, 0x0F, 0x0F, 0x0F, 0x0F,
                                         0x0F, 0x0F, 0x0F, 0x0F, 0x07, 0x08};

std::vector<FrameRunCase> DescribedRuns() {
  std::vector<FrameRunCase> runs = {
      // row, columns, characters, attribute
      {1, 1, 1, "\xDC", {0x07}},
      {1, 2, 80, "\xDC", {0x0F}},
      {2, 1, 1, "\xDB", {0x78}},
      {2, 2, 2, " ", {0x78}},
      {2, 3, 14, "QLM issue 8 ", {0x70}},
      {2, 15, 15, "-", {0x78}},
      {2, 16, 79, " ", {0x78}},
      {2, 80, 80, "\xDB", {0x7F}},
      {3, 1, 79, "\xDF", {0x08}},
      {3, 80, 80, "\xDF", {0x07}},
      {24, 1, 80, "\xC4", {0x01}},
      {25, 1, 1, " ", {0x0F}},
      {25, 2, 13, "current line", LabelShade},
      {25, 14, 14, " ", {0x0F}},
      {25, 15, 15, "-", {0x01}},
      {25, 16, 16, " ", {0x01}},
      {25, 17, 51, " ", {0x0F}},
      {25, 52, 63, "Done-O-Meter", LabelShade},
      {25, 64, 64, " ", {0x08}},
      {25, 65, 65, "0", {0x0F}},
      {25, 66, 75, " ", {0x0F}},
      {25, 76, 79, "100%", {0x0F}},
      {25, 80, 80, " ", {0x0F}},
  };
  for (int row = 4; row <= 23; ++row) runs.push_back({row, 1, 80, " ", {0x0F}});
  return runs;
}

TEST(ViewerFrameTest, EveryCellIsAsTheFrameDescribesIt) {
  std::vector<int> described(80 * 25, 0);
  for (const FrameRunCase& run : DescribedRuns()) {
    const int width = run.lastColumn - run.firstColumn + 1;
    ASSERT_TRUE(run.chars.size() == 1 || run.chars.size() == static_cast<size_t>(width));
    ASSERT_TRUE(run.attrs.size() == 1 || run.attrs.size() == static_cast<size_t>(width));
    for (int k = 0; k < width; ++k) {
      const int column = run.firstColumn + k;
      const size_t offset = static_cast<size_t>((run.row - 1) * 160 + (column - 1) * 2);
      const char ch = run.chars.size() == 1 ? run.chars[0] : run.chars[static_cast<size_t>(k)];
      const uint8_t attr = run.attrs.size() == 1 ? run.attrs[0] : run.attrs[static_cast<size_t>(k)];
      EXPECT_EQ(ViewerFrame[offset], static_cast<uint8_t>(ch))
          << "character at row " << run.row << " column " << column;
      EXPECT_EQ(ViewerFrame[offset + 1], attr)
          << "attribute at row " << run.row << " column " << column;
      ++described[static_cast<size_t>((run.row - 1) * 80 + column - 1)];
    }
  }
  for (size_t cell = 0; cell < described.size(); ++cell)
    ASSERT_EQ(described[cell], 1) << "row " << cell / 80 + 1 << " column " << cell % 80 + 1;
}

}  // namespace
}  // namespace qm
