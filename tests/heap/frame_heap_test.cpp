// Heap allocations per frame in steady state: none. The reader's own screens
// (the start and its fades, article 3 read line by line and page by page, a
// key that changes nothing) go through the host's path, MakeFrame into a kept
// frame and the encoder, once to warm up and then for 1,000 frames counted
// by the replaced operator new of this binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/test_host.hpp"
#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/counting_allocator.hpp"
#include "tests/support/reading_run.hpp"

namespace qm {
namespace {

using testing::HeapAllocations;

struct ProfileRow {
  const char* name;
  ColourMode mode;
  PaletteSetter setter;
  ScrollMethod method;
  bool bce;
  bool sync;
};
const ProfileRow ProfileRows[] = {
    // name, colour mode, palette setter, scroll method, bce, synchronized output
    {"Direct", ColourMode::Direct, PaletteSetter::None, ScrollMethod::ScrollUpDown, true, false},
    {"Indexed256", ColourMode::Indexed256, PaletteSetter::None, ScrollMethod::InsertDelete, false,
     true},
    {"Basic16", ColourMode::Basic16, PaletteSetter::None, ScrollMethod::LineFeed, false, false},
    {"PaletteLinux", ColourMode::Palette, PaletteSetter::LinuxConsole, ScrollMethod::LineFeed, true,
     true},
};

// The screens in the order the test shows them, round and round.
std::vector<PresentedFrame> Screens() {
  const testing::ReadingScreens reading = testing::ReadingRun();
  std::vector<PresentedFrame> screens = reading.start;
  screens.push_back(reading.article);
  screens.push_back(reading.article);
  screens.insert(screens.end(), reading.downs.begin(), reading.downs.end());
  screens.insert(screens.end(), reading.pageDowns.begin(), reading.pageDowns.end());
  return screens;
}

TEST(FrameHeap, TheCounterCounts) {
  const size_t before = HeapAllocations();
  auto* block = new std::string(100, 'x');
  delete block;
  EXPECT_GE(HeapAllocations() - before, 1u);
}

TEST(FrameHeap, SteadyStateFramesAllocateNothing) {
  const std::vector<PresentedFrame> screens = Screens();
  ASSERT_GT(screens.size(), 100u) << "the reading run went wrong";
  for (const ProfileRow& row : ProfileRows) {
    SCOPED_TRACE(row.name);
    TestHost host;
    Pc pc(host, PcConfig{});
    TerminalProfile profile;
    profile.colourMode = row.mode;
    profile.paletteSetter = row.setter;
    profile.scrollMethod = row.method;
    profile.backgroundColourErase = row.bce;
    profile.synchronizedOutput = row.sync;
    FrameEncoder encoder;
    encoder.SetProfile(profile);
    encoder.SetScrollMethod(row.method);
    encoder.SetViewport(80, 25, 0, 0);
    Frame frame;
    size_t bytes = 0;
    const auto present = [&](size_t i) {
      testing::LoadScreen(pc, screens[i % screens.size()]);
      MakeFrame(pc, frame);
      bytes += encoder.EncodeView(frame).size();
    };
    for (size_t i = 0; i < screens.size(); ++i) present(i);
    const size_t before = HeapAllocations();
    for (size_t i = 0; i < 1000; ++i) present(i);
    EXPECT_EQ(HeapAllocations() - before, 0u);
    EXPECT_GT(bytes, 0u);
  }
}

}  // namespace
}  // namespace qm
