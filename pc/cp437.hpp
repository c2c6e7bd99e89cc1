// Code page 437 and its Unicode glyphs, both ways, and UTF-8 encoding.
// Invariant: every code maps to a printable glyph; no code maps to a C0 or
// C1 control character, so a glyph can always go to a terminal as it is.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qm {

const std::array<char32_t, 256>& Cp437Glyphs();
char32_t Cp437ToUnicode(uint8_t code);
// The code whose glyph is codePoint; control characters and characters the
// code page does not hold give nothing. 00 and FF are never given back for
// U+0020 and U+00A0 other than as their own glyphs' codes (20 and FF).
std::optional<uint8_t> UnicodeToCp437(char32_t codePoint);
// The code a typed character gives a DOS program: its own, by its Unicode
// value. The glyphs of the control codes (01-1F, 7F: ☺ ♪ ← ⌂ ...) are no
// keys, or typing ← would be Esc; the control keys come from their own bytes.
std::optional<uint8_t> TypedCharacterCode(char32_t codePoint);
// The glyph of code in UTF-8, ready to write.
const std::string& Cp437Utf8(uint8_t code);
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace qm
