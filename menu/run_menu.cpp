// The selection and entry loop. Every code WaitKey gives is a key of its
// own, so the scan code of an extended key acts as the character with the
// same code: Up appends "H" to a text field, and "H" moves a plain row.
#include "menu/run_menu.hpp"

#include <cassert>

#include "menu/menu_draw.hpp"
#include "menu/menu_state.hpp"
#include "screen/console.hpp"
#include "screen/screen_services.hpp"

namespace qm {

namespace {

constexpr uint8_t BackspaceCode = 8;
constexpr uint8_t TabCode = 9;
constexpr uint8_t EnterCode = 13;
constexpr uint8_t ShiftTabCode = 15;
constexpr uint8_t EscCode = 27;
constexpr uint8_t UpCode = 72;
constexpr uint8_t LeftCode = 75;
constexpr uint8_t RightCode = 77;
constexpr uint8_t DownCode = 80;
// What an empty slot in the table counts as: a kind that acts on nothing.
constexpr MenuItemKind NoKind = 0xFF;
constexpr int32_t SignedLimit = 32767;
constexpr int32_t UnsignedLimit = 65535;

bool ArrowsMove(MenuItemKind kind) {
  return kind == PlainRow || kind == YesNoField || kind == BracketRow;
}
bool EnterMoves(MenuItemKind kind) {
  return kind >= YesNoField && kind <= UnsignedField;
}

MenuItemKind CurrentKind() {
  const MenuItem* item = ItemAt(menuState.current);
  return item != nullptr ? item->kind : NoKind;
}

void Refresh() {
  menuState.previous = menuState.current;
  MoveHighlight();
}

void MoveBy(int16_t step, int16_t count) {
  menuState.previous = menuState.current;
  int16_t next = static_cast<int16_t>(menuState.current + step);
  if (next < 1) next = count;
  if (next > count) next = 1;
  menuState.current = next;
  MoveHighlight();
}

// Back one column, blank the cell with fillChar, back again.
void EchoBackspace() {
  const char echo[] = {BackspaceCode, menuState.fillChar, BackspaceCode};
  ConsoleWrite(std::string_view(echo, sizeof echo));
}

void ChooseFlag(const MenuItem& item, uint8_t key) {
  if (key != ' ' && key != 'N' && key != 'Y' && key != 'n' && key != 'y') return;
  if (uint8_t* flag = TakeFlag(item).flag) {
    const bool wasSet = *flag != 0;
    if ((!wasSet && key == ' ') || key == 'Y' || key == 'y') {
      *flag = 1;
    } else if ((wasSet && key == ' ') || key == 'N' || key == 'n') {
      *flag = 0;
    }
  }
  Refresh();
}

// The echo is the only change on the screen: nothing is redrawn.
void EditText(const MenuItem& item, uint8_t key) {
  const BoundText& slot = TakeText(item);
  if (slot.length == nullptr) return;
  uint8_t& length = *slot.length;
  if (length < item.width && length < slot.capacity && key >= ' ') {
    slot.chars[length++] = static_cast<char>(key);
    ConsoleWrite(static_cast<char>(key));
  } else if (length > 0 && key == BackspaceCode) {
    --length;
    EchoBackspace();
  }
}

int32_t DecimalValue(const Text& digits) {
  int32_t value = 0;
  for (char digit : digits.View()) value = value * 10 + (digit - '0');
  return value;
}

// Typing starts over from an empty buffer when the value is below 1, so the
// first digit replaces a 0 or a negative value. The buffer holds at most
// one digit more than a 16-bit value, so 32 bits hold its value.
template <typename Number>
void EditNumber(Number* value, uint8_t width, uint8_t key, int32_t limit) {
  Text& buffer = menuState.editBuffer;
  buffer = *value >= 1 ? NumberText(*value, 0) : Text();
  if (buffer.length < width && key >= '0' && key <= '9') {
    buffer.Append(static_cast<char>(key));
    const int32_t entered = DecimalValue(buffer);
    if (entered > limit) {
      buffer.RemoveLast();
    } else {
      ConsoleWrite(static_cast<char>(key));
      *value = static_cast<Number>(entered);
    }
  } else if (!buffer.Empty() && key == BackspaceCode) {
    buffer.RemoveLast();
    EchoBackspace();
    *value = static_cast<Number>(DecimalValue(buffer));
  }
}

// A number field is redrawn from its value after every key, even one that
// changed nothing.
void HandleKey(MenuItemKind kind, uint8_t key) {
  const MenuItem* item = ItemAt(menuState.current);
  if (item == nullptr) return;
  if (kind == PlainRow || kind == BracketRow) {
    if (key == EnterCode) menuState.done = true;
  } else if (kind == YesNoField) {
    ChooseFlag(*item, key);
  } else if (kind == TextField) {
    EditText(*item, key);
  } else if (kind == SignedField) {
    if (int16_t* value = TakeSigned(*item).value) EditNumber(value, item->width, key, SignedLimit);
    Refresh();
  } else if (kind == UnsignedField) {
    if (uint16_t* value = TakeUnsigned(*item).value) {
      EditNumber(value, item->width, key, UnsignedLimit);
    }
    Refresh();
  }
}

void RunPass(int16_t count) {
  menuState.editBuffer = Text();
  const uint8_t key = WaitKey();
  const MenuItemKind kind = CurrentKind();
  const bool arrowMoves = ArrowsMove(kind);
  if (key == ShiftTabCode || ((key == UpCode || key == LeftCode) && arrowMoves)) {
    MoveBy(-1, count);
  } else if (key == TabCode || ((key == DownCode || key == RightCode) && arrowMoves) ||
             (key == EnterCode && EnterMoves(kind))) {
    MoveBy(1, count);
  } else {
    HandleKey(kind, key);
  }
  if (key == EscCode) {
    menuState.done = true;
    menuState.current = static_cast<int16_t>(count + 1);
  }
}

}  // namespace

void RunMenu() {
  assert(menuState.itemCount >= 1 && "RunMenu needs at least one item");
  const int16_t count = ItemsInUse();
  if (count < 1) return;
  if (menuState.current < 1 || menuState.current > count) menuState.current = 1;
  DropBounds();
  DrawMenu();
  Refresh();
  while (!menuState.done) RunPass(count);
}

}  // namespace qm
