// ScreenImage: 25 rows of 80 cells, a character byte then an attribute byte
// each, 160 bytes a row: the layout of the visible text screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qm {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr size_t ScreenImageSize = 4000;

using ScreenImage = std::array<uint8_t, ScreenImageSize>;

}  // namespace qm
