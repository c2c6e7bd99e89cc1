// MenuScreen: the picture the main menu runs over, built into the program.
// The menu rows' labels are part of it; the menu unit only adds the brackets.
#pragma once

#include "screen/screen_image.hpp"

namespace qm {

extern const ScreenImage MenuScreen;

}  // namespace qm
