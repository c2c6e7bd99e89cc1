// The keys the web page takes from a KeyboardEvent and the DOS codes they
// give: the keys the terminal host's decoder gives the reader (the cursor
// and paging keys, Tab and Shift-Tab, Enter, Esc, Backspace, printable
// characters, Ctrl-C as Ctrl-Break). Everything else stays the browser's,
// so its own shortcuts keep working.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/keyboard.hpp"

namespace qm {

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
};

// key is KeyboardEvent.key, UTF-8. Nothing for a key the reader does not
// take: the page then leaves the event to the browser.
std::optional<KeyEvent> MapWebKey(std::string_view key, KeyModifiers modifiers);

}  // namespace qm
