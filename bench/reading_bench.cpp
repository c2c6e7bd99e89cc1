// The figures of a reading, from one run of the reader on the test host
// (article 3, 40 Downs, 20 PgDns): bytes per Down and per PgDn (median),
// bytes from the mode set to the settled menu (the menu's fade-in), all in
// 24-bit colour on a terminal with background colour erase; heap
// allocations per frame; and a key that changes nothing. Each key goes
// through PresentKey, the host's path (MakeFrame into a kept frame, then the
// encoder), so callgrind can count its instructions: see the README.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "pc/test_host.hpp"
#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/counting_allocator.hpp"
#include "tests/support/reading_run.hpp"

namespace qm {
namespace {

using testing::LoadScreen;
using testing::ReadingScreens;

const ReadingScreens& Screens() {
  static const ReadingScreens screens = testing::ReadingRun();
  return screens;
}

TerminalProfile ReadingProfile() {
  TerminalProfile profile;
  profile.colourMode = ColourMode::Direct;
  profile.scrollMethod = ScrollMethod::ScrollUpDown;
  profile.backgroundColourErase = true;
  return profile;
}

// The emulated PC, a kept frame and the encoder, as the terminal host has them.
struct Presenter {
  Presenter() : pc(host, PcConfig{}) {
    encoder.SetProfile(ReadingProfile());
    encoder.SetScrollMethod(ScrollMethod::ScrollUpDown);
    encoder.SetViewport(80, 25, 0, 0);
  }
  TestHost host;
  Pc pc;
  Frame frame;
  FrameEncoder encoder;
};

// One key's frame: what the host does for it.
[[gnu::noinline]] size_t PresentKey(Presenter& presenter) {
  MakeFrame(presenter.pc, presenter.frame);
  return presenter.encoder.EncodeView(presenter.frame).size();
}

size_t Median(std::vector<size_t> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Primed with before, then each of keys once per iteration: a fixed number
// of iterations, so that callgrind's count divides by a known number of keys.
void Keys(benchmark::State& state, const PresentedFrame& before,
          const std::vector<PresentedFrame>& keys) {
  if (keys.empty()) return state.SkipWithError("the reading run went wrong");
  Presenter presenter;
  std::vector<size_t> bytes;
  size_t allocated = 0, frames = 0;
  bool warm = false;
  for (auto _ : state) {
    state.PauseTiming();
    LoadScreen(presenter.pc, before);
    presenter.encoder.Invalidate();
    MakeFrame(presenter.pc, presenter.frame);
    presenter.encoder.EncodeView(presenter.frame);
    bytes.clear();
    state.ResumeTiming();
    for (const PresentedFrame& key : keys) {
      state.PauseTiming();
      LoadScreen(presenter.pc, key);
      state.ResumeTiming();
      const size_t before = testing::HeapAllocations();
      bytes.push_back(PresentKey(presenter));
      // The first round warms the buffers up.
      if (warm) allocated += testing::HeapAllocations() - before, ++frames;
    }
    warm = true;
  }
  state.counters["bytes"] = static_cast<double>(Median(bytes));
  state.counters["allocs/frame"] =
      frames == 0 ? 0.0 : static_cast<double>(allocated) / static_cast<double>(frames);
  state.counters["keys"] = static_cast<double>(keys.size());
}

void BM_ReadingDown(benchmark::State& state) {
  Keys(state, Screens().article, Screens().downs);
}

void BM_ReadingPgDn(benchmark::State& state) {
  Keys(state, Screens().downs.empty() ? PresentedFrame{} : Screens().downs.back(),
       Screens().pageDowns);
}

// The same screen again, 40 times: the key that changes nothing.
void BM_ReadingNoOpKey(benchmark::State& state) {
  const std::vector<PresentedFrame> same(testing::ReadingDowns, Screens().article);
  Keys(state, Screens().article, same);
}

// Every frame from the mode set to the settled menu, bytes summed.
void BM_MenuFadeIn(benchmark::State& state) {
  if (Screens().start.empty()) return state.SkipWithError("the reading run went wrong");
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Presenter presenter;
    state.ResumeTiming();
    bytes = 0;
    for (const PresentedFrame& frame : Screens().start) {
      state.PauseTiming();
      LoadScreen(presenter.pc, frame);
      state.ResumeTiming();
      bytes += PresentKey(presenter);
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["frames"] = static_cast<double>(Screens().start.size());
}

BENCHMARK(BM_ReadingDown)->Iterations(10);
BENCHMARK(BM_ReadingPgDn)->Iterations(10);
BENCHMARK(BM_ReadingNoOpKey)->Iterations(10);
BENCHMARK(BM_MenuFadeIn)->Iterations(10);

}  // namespace
}  // namespace qm
