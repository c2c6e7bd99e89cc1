// The end of every run once start-up is done: fade out, the video mode the
// program found, the three-row credits screen, fade in, visible cursor.
#pragma once

#include <cstdint>

#include "pc/pc.hpp"

namespace qm {

// The main block's two values, kept for the whole run.
extern ExitProc previousExitHandler;
extern uint16_t savedStartupMode;

// Installed in the exit-handler slot; the run-time empties the slot before
// it calls it, and it puts back only previousExitHandler, so it runs once.
void ExitScreen();

}  // namespace qm
