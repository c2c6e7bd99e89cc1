// The article viewer: one article full-screen in ViewerFrame, a window of 20
// lines scrolled from the keyboard, the top line's number and the meter.
// It only reads the article; the issue store owns the lines.
#pragma once

#include <cstdint>

#include "issue/article_line.hpp"
#include "screen/short_text.hpp"

namespace qm {

// Where every article's heading starts on the frame's top bar.
constexpr uint8_t HeadingColumn = 17;

// lines is the address of the table's entry 1: line i is *lines[i - 1], and
// only entries 1 to lineCount are read. Returns on Esc with menuState.done
// false and the viewer's picture left on the screen; the hardware cursor is
// moved but never shown. A lineCount of 0 draws no lines and only Esc acts.
void ViewArticle(ArticleLine* const* lines, uint16_t lineCount, Text heading,
                 uint8_t headingColumn);

}  // namespace qm
