// MenuItem: one row or field of a menu, at a fixed place on the screen and
// bound to a variable of the caller's. Items live on the heap from
// MenuItemInit until the caller frees them with FreeBlock(item,
// sizeof(MenuItem)); they own nothing.
#pragma once

#include <cstdint>
#include <type_traits>
#include <variant>

#include "screen/short_text.hpp"

namespace qm {

constexpr size_t ItemTextCapacity = 40;

// The kind stays a plain byte: a value outside 0-5 is kept as it is and
// such an item draws nothing.
using MenuItemKind = uint8_t;
constexpr MenuItemKind PlainRow = 0;
constexpr MenuItemKind YesNoField = 1;
constexpr MenuItemKind TextField = 2;
constexpr MenuItemKind SignedField = 3;
constexpr MenuItemKind UnsignedField = 4;
constexpr MenuItemKind BracketRow = 5;

// A text field's variable: any ShortText, seen through its length byte and
// characters, with the capacity it was declared with.
struct BoundText {
  uint8_t* length = nullptr;
  char* chars = nullptr;
  uint8_t capacity = 0;
  template <size_t N>
  BoundText(ShortText<N>& text)  // NOLINT: binds any capacity
      : length(&text.length), chars(text.chars), capacity(static_cast<uint8_t>(N)) {}
  BoundText() = default;
};

// The caller's variable, typed by what it is; the kind decides which one a
// field expects, and a mismatch is a programming error, never a write.
struct BoundNothing {};
struct BoundFlag {
  uint8_t* flag;
};
struct BoundSigned {
  int16_t* value;
};
struct BoundUnsigned {
  uint16_t* value;
};
using MenuBound = std::variant<BoundNothing, BoundFlag, BoundText, BoundSigned, BoundUnsigned>;

struct MenuItem {
  ShortText<ItemTextCapacity> text;
  uint8_t column;
  uint8_t row;
  uint8_t normalFore;
  uint8_t normalBack;
  uint8_t highlightFore;
  uint8_t highlightBack;
  MenuItemKind kind;
  uint8_t width;
  uint8_t valueFore;
  uint8_t valueBack;
  MenuBound bound;
};
// FreeBlock releases an item without running a destructor.
static_assert(std::is_trivially_destructible_v<MenuItem>);

// A new item on the heap with the first 40 characters of text; the value
// pair comes before kind and width here, and after them in the record.
MenuItem* MenuItemInit(const Text& text, uint8_t column, uint8_t row, uint8_t normalFore,
                       uint8_t normalBack, uint8_t highlightFore, uint8_t highlightBack,
                       uint8_t valueFore, uint8_t valueBack, MenuItemKind kind, uint8_t width,
                       MenuBound bound);

}  // namespace qm
