// What every generated article module shares: its declarations and the one
// way a line table is built from the content built into the program.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "issue/article_line.hpp"
#include "issue/articles.hpp"

namespace qm {

// All count blocks of 81 bytes are allocated first, then filled in order:
// an empty line gets length 0 and its other bytes untouched; a longer text
// keeps its first LineCapacity characters.
void BuildLineTable(const std::string_view* content, ArticleLine** table, uint16_t count);

}  // namespace qm
