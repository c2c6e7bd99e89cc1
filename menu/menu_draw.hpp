// Drawing the menu held in menuState: every item in its resting look, and
// the move of the highlight from one item to another. RunMenu is their
// caller; they read items 1 to itemCount only.
#pragma once

namespace qm {

// Items 1 to itemCount in their resting look, values padded with fillChar;
// nothing when itemCount is 0.
void DrawMenu();

// items[previous] plain, then items[current] highlighted, values padded
// with "." whatever fillChar holds. Leaves the console in the highlight
// pair of items[current] and the cursor where that item's echoes go.
void MoveHighlight();

}  // namespace qm
