// The IssueCatalogue: for each article number 1 to 13 (also its menu row,
// screen row number + 5) the heading the viewer shows, the line table and
// the line count. A fixed table, built at compile time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "issue/article_line.hpp"
#include "screen/short_text.hpp"

namespace qm {

constexpr int ArticleCount = 13;
// Drawn by code page 437 as a diamond; a glyph, never a control code.
constexpr char HeadingMarker = '\x04';

// The articles' titles, indexed by number; the menu screen is drawn from
// these same texts, so menu and catalogue cannot disagree.
constexpr std::array<std::string_view, ArticleCount + 1> ArticleTitles = {
    "",
    "QLM Magazine Editors Note",
    "Hacking The VMBs of SPA Officials",
    "PCC Second Release",
    "QLM Shorts",
    "QLM News",
    "Meridian Mail",
    "Digital Telephony Passes",
    "Hack-Tic, Techno-Anarchist Mag Dead",
    "Tarrow The Man",
    "Growing Some Ganja!",
    "Scans of 5i8-462-xxxx",
    "Another Phat Carding Scheme",
    "A List of sites at VOXCOR.EXAMPLE",
};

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
