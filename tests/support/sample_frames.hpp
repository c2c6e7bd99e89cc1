// Material for frame encoder tests and benchmarks: text put into a frame,
// and ragged prose that reads like an article's body.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pc/frame.hpp"

namespace qm::testing {

inline void Put(Frame& frame, int column, int row, const std::string& text, Rgb fore, Rgb back) {
  for (size_t i = 0; i < text.size() && column + static_cast<int>(i) < frame.columns; ++i)
    frame.At(column + static_cast<int>(i), row) = {static_cast<uint8_t>(text[i]), fore, back};
}

// Words up to 78 columns wide, in paragraphs of 3 to 8 lines.
inline std::vector<std::string> Prose(int lines, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> text;
  while (static_cast<int>(text.size()) < lines) {
    const int paragraph = 3 + static_cast<int>(rng() % 6);
    for (int line = 0; line < paragraph; ++line) {
      std::string row;
      for (;;) {
        std::string word(2 + rng() % 8, 'a');
        for (char& letter : word) letter = static_cast<char>('a' + rng() % 26);
        if (row.size() + word.size() + 1 > 78) break;
        row += (row.empty() ? "" : " ") + word;
      }
      text.push_back(row);
    }
    text.emplace_back();
  }
  text.resize(static_cast<size_t>(lines));
  return text;
}

}  // namespace qm::testing
