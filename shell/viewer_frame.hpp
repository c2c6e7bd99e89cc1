// ViewerFrame: the article viewer's screen, built into the program: the top
// bar that takes the heading, the text window (rows 4 to 23), the rule and
// the status row with the line-number field and the Done-O-Meter.
#pragma once

#include "screen/screen_image.hpp"

namespace qm {

// Copied onto the screen, never changed.
extern const ScreenImage ViewerFrame;

}  // namespace qm
