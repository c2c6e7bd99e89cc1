// The viewer frame as runs of cells, and the compile-time builder that turns
// them into the image. The builder refuses runs that leave a cell out or
// describe one twice, so the table is the whole picture.
#include "shell/viewer_frame.hpp"

#include <string_view>

namespace qm {

namespace {

struct FrameRun {
  int firstRow;
  int lastRow;
  int firstColumn;
  int lastColumn;
  std::string_view chars;  // one character fills the run, or one per cell
  uint8_t attr;
};

constexpr FrameRun FrameRuns[] = {
    // first row, last row, first column, last column, characters, attribute
    {1, 1, 1, 1, "\xDC", 0x07},
    {1, 1, 2, 80, "\xDC", 0x0F},
    {2, 2, 1, 1, "\xDB", 0x78},
    {2, 2, 2, 2, " ", 0x78},
    {2, 2, 3, 14, "QLM issue 8 ", 0x70},
    {2, 2, 15, 15, "-", 0x78},
    {2, 2, 16, 79, " ", 0x78},
    {2, 2, 80, 80, "\xDB", 0x7F},
    {3, 3, 1, 79, "\xDF", 0x08},
    {3, 3, 80, 80, "\xDF", 0x07},
    {4, 23, 1, 80, " ", 0x0F},
    {24, 24, 1, 80, "\xC4", 0x01},
    {25, 25, 1, 1, " ", 0x0F},
    // "current line", darker at both ends
    {25, 25, 2, 2, "c", 0x08},
    {25, 25, 3, 3, "u", 0x07},
    {25, 25, 4, 11, "rrent li", 0x0F},
    {25, 25, 12, 12, "n", 0x07},
    {25, 25, 13, 13, "e", 0x08},
    {25, 25, 14, 14, " ", 0x0F},
    {25, 25, 15, 15, "-", 0x01},
    {25, 25, 16, 16, " ", 0x01},
    {25, 25, 17, 51, " ", 0x0F},
    // "Done-O-Meter", darker at both ends
    {25, 25, 52, 52, "D", 0x08},
    {25, 25, 53, 53, "o", 0x07},
    {25, 25, 54, 61, "ne-O-Met", 0x0F},
    {25, 25, 62, 62, "e", 0x07},
    {25, 25, 63, 63, "r", 0x08},
    {25, 25, 64, 64, " ", 0x08},
    {25, 25, 65, 65, "0", 0x0F},
    {25, 25, 66, 75, " ", 0x0F},
    {25, 25, 76, 79, "100%", 0x0F},
    {25, 25, 80, 80, " ", 0x0F},
};

constexpr int CellIndex(int column, int row) {
  return (row - 1) * ScreenColumns + (column - 1);
}

constexpr void PaintRun(const FrameRun& run, ScreenImage& image,
                        std::array<int, ScreenColumns * ScreenRows>& paints) {
  const int width = run.lastColumn - run.firstColumn + 1;
  if (run.chars.size() != 1 && run.chars.size() != static_cast<size_t>(width))
    throw "a run's text must be one character or one per cell";
  for (int row = run.firstRow; row <= run.lastRow; ++row) {
    for (int k = 0; k < width; ++k) {
      const int cell = CellIndex(run.firstColumn + k, row);
      const char ch = run.chars.size() == 1 ? run.chars[0] : run.chars[static_cast<size_t>(k)];
      image[static_cast<size_t>(cell) * 2] = static_cast<uint8_t>(ch);
      image[static_cast<size_t>(cell) * 2 + 1] = run.attr;
      ++paints[static_cast<size_t>(cell)];
    }
  }
}

constexpr ScreenImage BuildViewerFrame() {
  ScreenImage image{};
  std::array<int, ScreenColumns * ScreenRows> paints{};
  for (const FrameRun& run : FrameRuns) PaintRun(run, image, paints);
  for (int count : paints)
    if (count != 1) throw "every cell of the frame comes from exactly one run";
  return image;
}

}  // namespace

constexpr ScreenImage ViewerFrame = BuildViewerFrame();

}  // namespace qm
