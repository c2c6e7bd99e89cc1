// A frame as a palette fade shows it, for the frame encoder's tests and its
// benchmark: every colour scaled to a fade level, and the levels one fade
// to black goes through. One copy, so that the benchmark times the frames
// the tests check.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pc/frame.hpp"

namespace qm::testing {

// frame with every cell's ink and paper scaled to level (0-63), rounded as
// the DAC's 6-bit steps are.
inline Frame FadedTo(const Frame& frame, int level) {
  auto scale = [level](Rgb c) {
    auto one = [level](uint8_t v) { return static_cast<uint8_t>((v * level + 31) / 63); };
    return Rgb{one(c.red), one(c.green), one(c.blue)};
  };
  Frame faded = frame;
  for (Cell& cell : faded.cells) cell = {cell.ch, scale(cell.fore), scale(cell.back)};
  return faded;
}

// The levels a 192 ms fade to black shows at 70 frames a second.
inline std::vector<int> FadeLevels() {
  std::vector<int> levels;
  for (int frame = 1;; ++frame) {
    const int ms = frame * 1000 / 70;
    levels.push_back(std::max(0, 63 - 63 * ms / 192));
    if (levels.back() == 0) return levels;
  }
}

}  // namespace qm::testing
