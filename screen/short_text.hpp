// ShortText: a length byte and up to Capacity characters of code page 437.
// Assigning a longer text keeps its first Capacity characters and reports
// nothing. Texts are values: copied, never shared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qm {

template <size_t Capacity>
struct ShortText {
  static_assert(Capacity >= 1 && Capacity <= 255);
  static constexpr size_t capacity = Capacity;

  uint8_t length = 0;
  char chars[Capacity] = {};

  constexpr ShortText() = default;
  constexpr ShortText(std::string_view text) { Assign(text); }  // NOLINT: texts convert freely
  constexpr ShortText(const char* text) : ShortText(std::string_view(text)) {}
  template <size_t Other>
  constexpr ShortText(const ShortText<Other>& other) {  // NOLINT
    Assign(other.View());
  }

  constexpr void Assign(std::string_view text) {
    length = static_cast<uint8_t>(std::min(text.size(), Capacity));
    std::copy_n(text.begin(), length, chars);
  }
  constexpr std::string_view View() const { return {chars, length}; }
  std::string Str() const { return std::string(View()); }
  constexpr bool Empty() const { return length == 0; }
  // Appends one character if there is room; a full text stays as it is.
  constexpr void Append(char ch) {
    if (length < Capacity) chars[length++] = ch;
  }
  constexpr void RemoveLast() {
    if (length > 0) --length;
  }
  constexpr char operator[](size_t i) const { return chars[i]; }

  template <size_t Other>
  constexpr bool operator==(const ShortText<Other>& other) const {
    return View() == other.View();
  }
  constexpr bool operator==(std::string_view other) const { return View() == other; }
};

using Text = ShortText<255>;

template <size_t A, size_t B>
Text operator+(const ShortText<A>& a, const ShortText<B>& b) {
  Text result = a;
  for (char ch : b.View()) result.Append(ch);
  return result;
}

}  // namespace qm
