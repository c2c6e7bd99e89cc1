// ArticleLine: one line of an article as the issue store keeps it, a heap
// block of a length byte and LineCapacity characters of code page 437.
// Characters beyond the length are never read.
#pragma once

#include <array>
#include <cstddef>

#include "screen/short_text.hpp"

namespace qm {

constexpr size_t LineCapacity = 80;

using ArticleLine = ShortText<LineCapacity>;

static_assert(sizeof(ArticleLine) == LineCapacity + 1, "a line block is 81 bytes");

// An article's table: exactly one entry per line, no spare ones; entry i
// (from 1) is element i - 1 and points to that line's block on the heap.
template <size_t Count>
using LineTable = std::array<ArticleLine*, Count>;

}  // namespace qm
