// The menu's keyboard loop over the items in menuState.
#pragma once

namespace qm {

// Needs items 1 to itemCount filled, itemCount 1 to 20 and done false;
// current may hold anything (outside 1..itemCount it becomes 1). Draws the
// menu, then takes keys until done is set: current is then the item chosen
// with Enter, or itemCount + 1 after Esc. Field values change in place
// while the user types. done is never cleared here, and lastKey is never
// touched.
void RunMenu();

}  // namespace qm
