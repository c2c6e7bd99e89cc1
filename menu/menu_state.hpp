// MenuState: the menu unit's one shared state, alive for the whole run and
// zeroed at start but for fillChar, which the unit's start-up step sets.
// The article viewer shares done and lastKey with it.
#pragma once

#include <array>
#include <cstdint>

#include "menu/menu_item.hpp"
#include "screen/short_text.hpp"

namespace qm {

constexpr int MenuCapacity = 20;

struct MenuState {
  // Slots 1 to itemCount are in use; slot 0 is never used.
  std::array<MenuItem*, MenuCapacity + 1> items{};
  int16_t itemCount = 0;
  int16_t current = 0;
  int16_t previous = 0;
  char fillChar = 0;
  uint8_t lastKey = 0;
  bool done = false;
  Text editBuffer;
  // The bound of the last yes/no, text, signed and unsigned item handled.
  BoundFlag boundFlag{nullptr};
  BoundText boundText;
  BoundSigned boundSigned{nullptr};
  BoundUnsigned boundUnsigned{nullptr};
};

extern MenuState menuState;

// The unit's start-up step: fillChar := space.
void MenuStartup();

// itemCount cut to 0..MenuCapacity. A count outside that range is a
// programming error (asserted); cut, it never reaches past slot 20.
int16_t ItemsInUse();
// items[index] for index 1..ItemsInUse(); any other index, or an empty slot
// there, is a programming error (asserted) and gives nullptr.
MenuItem* ItemAt(int16_t index);

// Each loads the item's bound into its working slot and returns the slot.
// A bound of another kind, or one that refers to nothing, is a programming
// error (asserted) and leaves the slot empty: callers then neither read nor
// write the variable.
const BoundFlag& TakeFlag(const MenuItem& item);
const BoundText& TakeText(const MenuItem& item);
const BoundSigned& TakeSigned(const MenuItem& item);
const BoundUnsigned& TakeUnsigned(const MenuItem& item);
// Empties all four working slots.
void DropBounds();

}  // namespace qm
