// Creating menu items on the run-time's heap. An exhausted heap ends the
// program inside AllocBlock, so an item is always returned.
#include "menu/menu_item.hpp"

#include <new>

#include "screen/console.hpp"

namespace qm {

MenuItem* MenuItemInit(const Text& text, uint8_t column, uint8_t row, uint8_t normalFore,
                       uint8_t normalBack, uint8_t highlightFore, uint8_t highlightBack,
                       uint8_t valueFore, uint8_t valueBack, MenuItemKind kind, uint8_t width,
                       MenuBound bound) {
  void* block = AllocBlock(sizeof(MenuItem));
  return new (block) MenuItem{.text = ShortText<ItemTextCapacity>(text),
                              .column = column,
                              .row = row,
                              .normalFore = normalFore,
                              .normalBack = normalBack,
                              .highlightFore = highlightFore,
                              .highlightBack = highlightBack,
                              .kind = kind,
                              .width = width,
                              .valueFore = valueFore,
                              .valueBack = valueBack,
                              .bound = bound};
}

}  // namespace qm
