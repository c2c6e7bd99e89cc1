// The menu unit's shared state, its start-up step, and the checked ways in
// to the item table and to the callers' variables.
#include "menu/menu_state.hpp"

#include <algorithm>
#include <cassert>

namespace qm {

MenuState menuState;

void MenuStartup() {
  menuState.fillChar = ' ';
}

int16_t ItemsInUse() {
  const int16_t count = menuState.itemCount;
  assert(count >= 0 && count <= MenuCapacity && "itemCount outside the item table");
  return std::clamp<int16_t>(count, 0, MenuCapacity);
}

MenuItem* ItemAt(int16_t index) {
  const bool inUse = index >= 1 && index <= ItemsInUse();
  assert(inUse && "menu index outside the items in use");
  if (!inUse) return nullptr;
  MenuItem* item = menuState.items[static_cast<size_t>(index)];
  assert(item != nullptr && "empty slot among the items in use");
  return item;
}

namespace {

// The item's bound if it is of the type its kind expects; an empty one
// otherwise.
template <typename Bound>
Bound Matching(const MenuItem& item) {
  const Bound* bound = std::get_if<Bound>(&item.bound);
  assert(bound != nullptr && "field bound of another kind than the field");
  return bound != nullptr ? *bound : Bound{};
}

}  // namespace

const BoundFlag& TakeFlag(const MenuItem& item) {
  menuState.boundFlag = Matching<BoundFlag>(item);
  assert(menuState.boundFlag.flag != nullptr && "yes/no field bound to nothing");
  return menuState.boundFlag;
}

const BoundText& TakeText(const MenuItem& item) {
  BoundText& slot = menuState.boundText;
  slot = Matching<BoundText>(item);
  assert(slot.length != nullptr && slot.chars != nullptr && "text field bound to nothing");
  assert(slot.capacity >= item.width && "text field wider than its variable");
  if (slot.chars == nullptr) slot.length = nullptr;
  return slot;
}

const BoundSigned& TakeSigned(const MenuItem& item) {
  menuState.boundSigned = Matching<BoundSigned>(item);
  assert(menuState.boundSigned.value != nullptr && "signed field bound to nothing");
  return menuState.boundSigned;
}

const BoundUnsigned& TakeUnsigned(const MenuItem& item) {
  menuState.boundUnsigned = Matching<BoundUnsigned>(item);
  assert(menuState.boundUnsigned.value != nullptr && "unsigned field bound to nothing");
  return menuState.boundUnsigned;
}

void DropBounds() {
  menuState.boundFlag = {};
  menuState.boundText = {};
  menuState.boundSigned = {};
  menuState.boundUnsigned = {};
}

}  // namespace qm
