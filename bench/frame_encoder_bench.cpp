// The frame encoder on the reader's own screens: time per frame and, as
// counters, the bytes each frame sends. The screen is the text viewer: 20
// rows of 78-column prose on rows 4-23 of 80x25, light grey on black, a
// title bar and a status row holding the line number.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/faded_frames.hpp"
#include "tests/support/sample_frames.hpp"

namespace qm {
namespace {

using testing::FadedTo;
using testing::FadeLevels;
using testing::Prose;
using testing::Put;

constexpr Rgb Black{0, 0, 0};
constexpr Rgb Blue{0, 0, 170};
constexpr Rgb Cyan{0, 170, 170};
constexpr Rgb LightGrey{170, 170, 170};
constexpr Rgb Yellow{255, 255, 85};

const std::vector<std::string>& Document() {
  static const std::vector<std::string> prose = Prose(2000, 2024);
  return prose;
}

Frame ViewerScreen(int top) {
  Frame frame;
  frame.cells.assign(80 * 25, Cell{});
  Put(frame, 0, 0, std::string(80, ' '), Yellow, Blue);
  Put(frame, 2, 0, "QUILLMOOR - The Reader", Yellow, Blue);
  for (int row = 0; row < 20; ++row)
    Put(frame, 1, 3 + row, Document()[top + row], LightGrey, Black);
  char status[24];
  std::snprintf(status, sizeof status, "Line %04d", top + 1);
  Put(frame, 0, 24, std::string(80, ' '), Black, Cyan);
  Put(frame, 2, 24, status, Black, Cyan);
  return frame;
}

// The viewer screen cut down to 600 glyph cells.
Frame FadeScreen() {
  Frame frame = ViewerScreen(0);
  int count = 0;
  for (Cell& cell : frame.cells)
    if (cell.ch != ' ' && ++count > 600) cell.ch = ' ';
  return frame;
}

// Times the step from a terminal showing before to after; the encoder is
// primed outside the timing, so each run starts from the same state.
void Step(benchmark::State& state, const Frame& before, const Frame& after) {
  FrameEncoder primed;
  primed.SetViewport(80, 25, 0, 0);
  primed.Encode(before);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FrameEncoder encoder = primed;
    state.ResumeTiming();
    const std::string out = encoder.Encode(after);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_FullFrame(benchmark::State& state) {
  const Frame frame = ViewerScreen(100);
  FrameEncoder encoder;
  encoder.SetViewport(80, 25, 0, 0);
  size_t bytes = 0;
  for (auto _ : state) {
    encoder.Invalidate();
    const std::string out = encoder.Encode(frame);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_OneRowChange(benchmark::State& state) {
  const Frame before = ViewerScreen(100);
  Frame after = before;
  Put(after, 1, 12, Document()[500], LightGrey, Black);
  Put(after, 1 + static_cast<int>(Document()[500].size()), 12, std::string(78, ' '), LightGrey,
      Black);
  Step(state, before, after);
}

void BM_ScrollBy1(benchmark::State& state) {
  Step(state, ViewerScreen(100), ViewerScreen(101));
}
void BM_ScrollBy16(benchmark::State& state) {
  Step(state, ViewerScreen(100), ViewerScreen(116));
}

void BM_PaletteStep(benchmark::State& state) {
  const Frame frame = FadeScreen();
  Step(state, frame, FadedTo(frame, 41));
}

// Every frame of the fade, from the full screen to black.
void BM_WholeFade(benchmark::State& state) {
  const Frame frame = FadeScreen();
  std::vector<Frame> steps;
  for (int level : FadeLevels()) steps.push_back(FadedTo(frame, level));
  FrameEncoder primed;
  primed.SetViewport(80, 25, 0, 0);
  primed.Encode(frame);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FrameEncoder encoder = primed;
    state.ResumeTiming();
    bytes = 0;
    for (const Frame& step : steps) bytes += encoder.Encode(step).size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["frames"] = static_cast<double>(steps.size());
}

BENCHMARK(BM_FullFrame);
BENCHMARK(BM_OneRowChange);
BENCHMARK(BM_ScrollBy1);
BENCHMARK(BM_ScrollBy16);
BENCHMARK(BM_PaletteStep);
BENCHMARK(BM_WholeFade);

}  // namespace
}  // namespace qm
