// The web keys as a table of KeyboardEvent.key names, and the printable
// characters through code page 437. The scan codes are the BIOS's, the same
// the terminal host's decoder gives for the same keys.
#include "web/web_keys.hpp"

#include <algorithm>
#include <iterator>

#include "pc/cp437.hpp"

namespace qm {

namespace {

using Kind = KeyEvent::Kind;

enum class ShiftRule : uint8_t { Any, Without, With };

struct NamedWebKey {
  std::string_view key;
  ShiftRule shift;
  KeyEvent dos;
};

constexpr NamedWebKey NamedKeys[] = {
    // KeyboardEvent.key  Shift               DOS key
    {"ArrowUp", ShiftRule::Any, {Kind::Extended, 72}},
    {"ArrowDown", ShiftRule::Any, {Kind::Extended, 80}},
    {"ArrowLeft", ShiftRule::Any, {Kind::Extended, 75}},
    {"ArrowRight", ShiftRule::Any, {Kind::Extended, 77}},
    {"Home", ShiftRule::Any, {Kind::Extended, 71}},
    {"End", ShiftRule::Any, {Kind::Extended, 79}},
    {"PageUp", ShiftRule::Any, {Kind::Extended, 73}},
    {"PageDown", ShiftRule::Any, {Kind::Extended, 81}},
    {"Tab", ShiftRule::Without, {Kind::Code, 9}},
    {"Tab", ShiftRule::With, {Kind::Extended, 15}},
    {"Enter", ShiftRule::Any, {Kind::Code, 13}},
    {"Escape", ShiftRule::Any, {Kind::Code, 27}},
    {"Backspace", ShiftRule::Any, {Kind::Code, 8}},
};

bool ShiftFits(ShiftRule rule, bool shift) {
  return rule == ShiftRule::Any || (rule == ShiftRule::With) == shift;
}

// The one code point of key, or nothing when key is a name ("Enter") or
// not UTF-8.
std::optional<char32_t> SingleCharacter(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const auto lead = static_cast<uint8_t>(key[0]);
  const size_t length = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC2 ? 2
                                       : 0;
  if (length == 0 || key.size() != length) return std::nullopt;
  char32_t point = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<uint8_t>(key[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3F);
  }
  return point;
}

}  // namespace

std::optional<KeyEvent> MapWebKey(std::string_view key, KeyModifiers modifiers) {
  // The browser's and the system's shortcuts; AltGr (Ctrl and Alt at once)
  // still types its character.
  const bool altGr = modifiers.ctrl && modifiers.alt;
  if (modifiers.meta || (modifiers.alt && !altGr)) return std::nullopt;
  if (modifiers.ctrl && !altGr) {
    if (key == "c" || key == "C") return KeyEvent{Kind::Break, 3};
    return std::nullopt;
  }
  const auto named = std::find_if(std::begin(NamedKeys), std::end(NamedKeys), [&](const auto& k) {
    return k.key == key && ShiftFits(k.shift, modifiers.shift);
  });
  if (named != std::end(NamedKeys)) return named->dos;
  const std::optional<char32_t> character = SingleCharacter(key);
  if (!character || *character < 0x20 || *character == 0x7F) return std::nullopt;
  if (*character < 0x80) return KeyEvent{Kind::Code, static_cast<uint8_t>(*character)};
  if (const std::optional<uint8_t> code = TypedCharacterCode(*character))
    return KeyEvent{Kind::Code, *code};
  return std::nullopt;
}

}  // namespace qm
