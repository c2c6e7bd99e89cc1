// Decimal numbers in escape text: the one formatter every sequence drawn
// here uses (positions, counts, colour parameters).
#pragma once

#include <cstddef>
#include <string>

namespace qm {

// Longer than any int's digits.
inline constexpr size_t DecimalMax = 11;

// The digits of value (0 and up) at out, DecimalMax bytes of room; their count.
inline size_t FormatDecimal(char* out, int value) {
  char digits[DecimalMax];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

// How many digits FormatDecimal gives value.
inline constexpr int DecimalDigits(int value) {
  int count = 1;
  for (; value >= 10; value /= 10) ++count;
  return count;
}

// The same, appended to out: a std::string or anything with Append(char).
template <class Out>
void AppendDecimal(Out& out, int value) {
  char digits[DecimalMax];
  const size_t count = FormatDecimal(digits, value);
  for (size_t i = 0; i < count; ++i) {
    if constexpr (requires { out.Append(digits[i]); })
      out.Append(digits[i]);
    else
      out.push_back(digits[i]);
  }
}

}  // namespace qm
