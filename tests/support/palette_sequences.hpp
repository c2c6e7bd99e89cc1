// The palette sequences the frame encoder sends, read back for the test
// decoders (libvterm knows none of them): the Linux console's ESC ] P n
// rrggbb, which has no terminator, and ESC ] R; OSC 4 ; n ; rgb:rr/gg/bb and
// OSC 104, ended by ST or BEL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/frame.hpp"

namespace qm::testing {

struct PaletteChange {
  int index = -1;  // 0-15; -1: the terminal's own palette back
  Rgb colour;
};

namespace palette_detail {

constexpr size_t Incomplete = std::string_view::npos;

inline int Hex(std::string_view s, size_t at, size_t count) {
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    const char c = s[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The end after ST or BEL at at; at for neither, Incomplete when s ends.
inline size_t AfterTerminator(std::string_view s, size_t at) {
  if (at >= s.size()) return Incomplete;
  if (s[at] == '\a') return at + 1;
  if (s[at] != '\x1b') return at;
  if (at + 1 >= s.size()) return Incomplete;
  return s[at + 1] == '\\' ? at + 2 : at;
}

inline Rgb RgbOf(int red, int green, int blue) {
  return {static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)};
}

}  // namespace palette_detail

// s holds ESC ] at at. The end of the palette sequence starting there, with
// what it does in change; at when it is none of them; npos when s ends
// before it does, so that more bytes may finish it.
inline size_t ReadPaletteSequence(std::string_view s, size_t at, PaletteChange& change) {
  using namespace palette_detail;
  if (s.size() < at + 3) return Incomplete;
  if (s[at + 2] == 'R') {
    change = {};
    return at + 3;
  }
  if (s[at + 2] == 'P') {
    if (s.size() < at + 10) return Incomplete;
    const int index = Hex(s, at + 3, 1), rgb = Hex(s, at + 4, 6);
    if (index < 0 || rgb < 0) return at;
    change = {index, RgbOf(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF)};
    return at + 10;
  }
  if (s.substr(at, 5) == "\x1b]104") {
    const size_t end = AfterTerminator(s, at + 5);
    if (end != Incomplete && end != at + 5) change = {};
    return end == at + 5 ? at : end;
  }
  if (s.substr(at, 4) != "\x1b]4;") return s.size() < at + 4 ? Incomplete : at;
  size_t i = at + 4;
  int index = 0;
  for (; i < s.size() && i < at + 7 && s[i] >= '0' && s[i] <= '9'; ++i)
    index = index * 10 + (s[i] - '0');
  // ";rgb:", "rr/gg/bb" and at least a BEL must follow the digits.
  if (s.size() < i + 14) return Incomplete;
  if (i == at + 4 || index > 15 || s.substr(i, 5) != ";rgb:" || s[i + 7] != '/' || s[i + 10] != '/')
    return at;
  const int red = Hex(s, i + 5, 2), green = Hex(s, i + 8, 2), blue = Hex(s, i + 11, 2);
  if (red < 0 || green < 0 || blue < 0) return at;
  const size_t end = AfterTerminator(s, i + 13);
  if (end == Incomplete || end == i + 13) return end == Incomplete ? end : at;
  change = {index, RgbOf(red, green, blue)};
  return end;
}

}  // namespace qm::testing
