// The encoder's work follows what changed, not the terminal's size: the
// reader's own reading (40 Downs, 20 PgDns of article 3) on a terminal of
// 200 x 60, the screen in its middle, costs no more rows and no more cells
// than on one of 80 x 25; and a frame that is the last one costs none.
#include <gtest/gtest.h>

#include <vector>

#include "pc/test_host.hpp"
#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/reading_run.hpp"

namespace qm {
namespace {

struct Work {
  uint64_t rows = 0;
  uint64_t cells = 0;
};

struct Viewport {
  const char* name;
  int columns;
  int rows;
};

// The rows and cells costed for every key's frame once the article is shown.
Work ReadingWork(const testing::ReadingScreens& screens, const Viewport& viewport) {
  TestHost host;
  Pc pc(host, PcConfig{});
  Frame frame;
  FrameEncoder encoder;
  TerminalProfile profile;
  profile.backgroundColourErase = true;
  encoder.SetProfile(profile);
  encoder.SetViewport(viewport.columns, viewport.rows, (viewport.columns - 80) / 2,
                      (viewport.rows - 25) / 2);
  testing::LoadScreen(pc, screens.article);
  MakeFrame(pc, frame);
  encoder.EncodeView(frame);
  const Work before{encoder.RowsCosted(), encoder.CellsCosted()};
  std::vector<const PresentedFrame*> keys;
  for (const PresentedFrame& key : screens.downs) keys.push_back(&key);
  for (const PresentedFrame& key : screens.pageDowns) keys.push_back(&key);
  for (const PresentedFrame* key : keys) {
    testing::LoadScreen(pc, *key);
    MakeFrame(pc, frame);
    encoder.EncodeView(frame);
  }
  return {encoder.RowsCosted() - before.rows, encoder.CellsCosted() - before.cells};
}

TEST(FrameEncoderCost, ALargerTerminalCostsNoMoreRowsNorCells) {
  const testing::ReadingScreens screens = testing::ReadingRun();
  ASSERT_FALSE(screens.downs.empty()) << "the reading run went wrong";
  const Work small = ReadingWork(screens, {"80 x 25", 80, 25});
  ASSERT_GT(small.rows, 0u);
  for (const Viewport& viewport : {Viewport{"132 x 43", 132, 43}, Viewport{"200 x 60", 200, 60}}) {
    const Work large = ReadingWork(screens, viewport);
    EXPECT_LE(large.rows, small.rows) << viewport.name;
    EXPECT_LE(large.cells, small.cells) << viewport.name;
  }
}

TEST(FrameEncoderCost, AFrameLikeTheLastCostsNoRow) {
  const testing::ReadingScreens screens = testing::ReadingRun();
  ASSERT_FALSE(screens.downs.empty()) << "the reading run went wrong";
  TestHost host;
  Pc pc(host, PcConfig{});
  Frame frame;
  FrameEncoder encoder;
  encoder.SetViewport(200, 60, 60, 17);
  testing::LoadScreen(pc, screens.article);
  MakeFrame(pc, frame);
  encoder.EncodeView(frame);
  const uint64_t rows = encoder.RowsCosted();
  // The viewer's redraw of the same window: memory written again, unchanged.
  testing::LoadScreen(pc, screens.article);
  MakeFrame(pc, frame);
  EXPECT_TRUE(encoder.EncodeView(frame).empty());
  EXPECT_EQ(encoder.RowsCosted(), rows);
}

}  // namespace
}  // namespace qm
