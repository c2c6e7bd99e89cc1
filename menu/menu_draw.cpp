// Each kind's three looks: resting (DrawMenu), plain and highlighted
// (MoveHighlight). A bracket row's label is the caller's, already on the
// screen; only its brackets are ours.
#include "menu/menu_draw.hpp"

#include <cassert>

#include "menu/menu_state.hpp"
#include "screen/console.hpp"
#include "screen/screen_services.hpp"

namespace qm {

namespace {

constexpr char MovedFill = '.';

void NormalPair(const MenuItem& item) {
  SetForeground(item.normalFore);
  SetBackground(item.normalBack);
}
void HighlightPair(const MenuItem& item) {
  SetForeground(item.highlightFore);
  SetBackground(item.highlightBack);
}
void ValuePair(const MenuItem& item) {
  SetForeground(item.valueFore);
  SetBackground(item.valueBack);
}

bool IsValueField(MenuItemKind kind) {
  return kind == TextField || kind == SignedField || kind == UnsignedField;
}

// The value of a text or number field as it is shown, unpadded; false when
// the field's bound is unusable.
bool ValueText(const MenuItem& item, Text& value) {
  if (item.kind == TextField) {
    const BoundText& slot = TakeText(item);
    if (slot.length == nullptr) return false;
    value = Text(std::string_view(slot.chars, *slot.length));
  } else if (item.kind == SignedField) {
    const BoundSigned& slot = TakeSigned(item);
    if (slot.value == nullptr) return false;
    value = NumberText(*slot.value, 0);
  } else {
    const BoundUnsigned& slot = TakeUnsigned(item);
    if (slot.value == nullptr) return false;
    value = NumberText(*slot.value, 0);
  }
  return true;
}

void WriteValue(const MenuItem& item, const Text& value, char fill) {
  WriteAt(item.column, item.row, PadText(value, fill, item.width, PadRight));
}

// "y/n" in the normal pair, the chosen capital over it in the highlight
// pair; the console is left in the highlight pair.
void DrawYesNo(const MenuItem& item) {
  const BoundFlag& slot = TakeFlag(item);
  if (slot.flag == nullptr) return;
  NormalPair(item);
  WriteAt(item.column, item.row, "y/n");
  HighlightPair(item);
  if (*slot.flag != 0) {
    WriteAt(item.column, item.row, "Y");
  } else {
    WriteAt(item.column + 2, item.row, "N");
  }
}

// The opening mark touches the label's first column; the closing one
// leaves a free column behind the label.
void DrawBrackets(const MenuItem& item, char open, char close) {
  const int closeColumn = item.column + item.text.length + 1;
  assert(item.column >= 2 && closeColumn <= 80 && "bracket row's marks off the screen");
  WriteAt(item.column - 1, item.row, Text(std::string_view(&open, 1)));
  WriteAt(static_cast<int16_t>(closeColumn), item.row, Text(std::string_view(&close, 1)));
}

void DrawResting(const MenuItem& item) {
  if (item.kind <= UnsignedField) {
    NormalPair(item);
    WriteAt(item.column, item.row, item.text);
  }
  ValuePair(item);
  Text value;
  if (item.kind == YesNoField) {
    DrawYesNo(item);
  } else if (IsValueField(item.kind) && ValueText(item, value)) {
    WriteValue(item, value, menuState.fillChar);
  }
}

// The yes/no field keeps its capital here too, so its value stays visible
// after the highlight has left it.
void DrawPlain(const MenuItem& item) {
  ValuePair(item);
  Text value;
  if (item.kind == PlainRow) {
    NormalPair(item);
    WriteAt(item.column, item.row, item.text);
  } else if (item.kind == YesNoField) {
    DrawYesNo(item);
  } else if (IsValueField(item.kind) && ValueText(item, value)) {
    WriteValue(item, value, MovedFill);
  } else if (item.kind == BracketRow) {
    NormalPair(item);
    DrawBrackets(item, ' ', ' ');
  }
}

// The cursor goes where typing continues: behind a text, one column
// further for a number.
void DrawHighlighted(const MenuItem& item) {
  HighlightPair(item);
  Text value;
  if (item.kind == PlainRow) {
    WriteAt(item.column, item.row, item.text);
  } else if (item.kind == YesNoField) {
    DrawYesNo(item);
    BiosGotoXY(item.column, item.row);
  } else if (item.kind == TextField && ValueText(item, value)) {
    WriteValue(item, value, MovedFill);
    BiosGotoXY(static_cast<int16_t>(item.column + value.length), item.row);
  } else if (IsValueField(item.kind) && ValueText(item, value)) {
    menuState.editBuffer = value;
    WriteValue(item, value, MovedFill);
    BiosGotoXY(static_cast<int16_t>(item.column + value.length + 1), item.row);
  } else if (item.kind == BracketRow) {
    DrawBrackets(item, '[', ']');
  }
}

}  // namespace

void DrawMenu() {
  for (int16_t index = 1; index <= ItemsInUse(); ++index) {
    if (const MenuItem* item = ItemAt(index)) DrawResting(*item);
  }
}

void MoveHighlight() {
  if (const MenuItem* item = ItemAt(menuState.previous)) DrawPlain(*item);
  if (const MenuItem* item = ItemAt(menuState.current)) DrawHighlighted(*item);
}

}  // namespace qm
