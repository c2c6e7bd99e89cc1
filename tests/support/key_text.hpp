// Test failure texts for terminal bytes and decoded keys, shared by the key
// decoder's tests, the answer reader's and the fuzz checks.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "terminal/keys/key_decoder.hpp"

namespace qm::testing {

// Bytes as a quoted C-like string: Esc as \e, other non-printables as \xNN.
inline std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B) {
      text += "\\e";
    } else if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return "\"" + text + "\"";
}

// Keys as [Break 0+72 'a' #13].
inline std::string Describe(std::span<const KeyEvent> events) {
  std::string text;
  for (const KeyEvent& e : events) {
    if (!text.empty()) text += ' ';
    if (e.kind == KeyEvent::Kind::Break) {
      text += "Break";
    } else if (e.kind == KeyEvent::Kind::Extended) {
      text.append("0+").append(std::to_string(e.code));
    } else if (e.code > 0x20 && e.code < 0x7F) {
      text.append(1, '\'').append(1, static_cast<char>(e.code)).append(1, '\'');
    } else {
      text.append("#").append(std::to_string(e.code));
    }
  }
  return "[" + text + "]";
}
inline std::string Describe(std::initializer_list<KeyEvent> events) {
  return Describe(std::span<const KeyEvent>(events.begin(), events.size()));
}

}  // namespace qm::testing
