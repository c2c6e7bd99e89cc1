// The IssueCatalogue: for each article number 1 to 13 (also its menu row,
// screen row number + 5) the heading the viewer shows, the line table and
// the line count. A fixed table, built at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "issue/article_line.hpp"
#include "screen/short_text.hpp"

namespace qm {

constexpr int ArticleCount = 13;
// Drawn by code page 437 as a diamond; a glyph, never a control code.
constexpr char HeadingMarker = '\x04';

struct CatalogueEntry {
  uint8_t number;
  ShortText<2> numberText;
  Text title;
  Text heading;
  ArticleLine* const* lines;  // the address of the table's entry 1
  uint16_t lineCount;
};

// Indexed 1 to ArticleCount; entry 0 is unused.
extern const std::array<CatalogueEntry, ArticleCount + 1> IssueCatalogue;

// The issue store's start-up step: BuildArticle of articles 1 to 13, in
// order, each once.
void BuildIssue();

}  // namespace qm
