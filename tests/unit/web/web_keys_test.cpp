// The web page's keys against the terminal host's: each key the page takes
// must give the reader the DOS codes the key decoder gives for what a
// terminal sends for the same key, and the browser's own keys stay its own.
#include "web/web_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "terminal/keys/key_decoder.hpp"

namespace qm {
namespace {

constexpr KeyModifiers None{};
constexpr KeyModifiers Shift{true, false, false, false};
constexpr KeyModifiers Ctrl{false, true, false, false};
constexpr KeyModifiers Alt{false, false, true, false};
constexpr KeyModifiers Meta{false, false, false, true};
constexpr KeyModifiers AltGr{false, true, true, false};

// The one DOS key the terminal host makes of bytes.
std::optional<KeyEvent> TerminalKey(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<KeyEvent> events;
  decoder.Feed(bytes, 0, events);
  decoder.Tick(1000000, events);  // a lone Esc settles
  if (events.size() != 1) return std::nullopt;
  const KeyEvent& e = events[0];
  const auto kind = e.kind == KeyEvent::Kind::Code       ? KeyEvent::Kind::Code
                    : e.kind == KeyEvent::Kind::Extended ? KeyEvent::Kind::Extended
                                                         : KeyEvent::Kind::Break;
  return KeyEvent{kind, e.code};
}

TEST(WebKeys, EachKeyGivesWhatTheTerminalHostGives) {
  struct Case {
    const char* key;
    KeyModifiers modifiers;
    std::string terminalBytes;
  };
  const Case cases[] = {
      // KeyboardEvent.key  modifiers  what a terminal sends
      {"ArrowUp", None, "\x1b[A"},
      {"ArrowDown", None, "\x1b[B"},
      {"ArrowRight", None, "\x1b[C"},
      {"ArrowLeft", None, "\x1b[D"},
      {"ArrowDown", Shift, "\x1b[B"},
      {"Home", None, "\x1b[H"},
      {"End", None, "\x1b[F"},
      {"PageUp", None, "\x1b[5~"},
      {"PageDown", None, "\x1b[6~"},
      {"Tab", None, "\t"},
      {"Tab", Shift, "\x1b[Z"},
      {"Enter", None, "\r"},
      {"Escape", None, "\x1b"},
      {"Backspace", None, "\x7f"},
      {" ", None, " "},
      {"q", None, "q"},
      {"G", Shift, "G"},
      {"~", None, "~"},
      {"\xC3\xA9", None, "\xC3\xA9"},          // e acute, 82 in code page 437
      {"\xE2\x96\x91", None, "\xE2\x96\x91"},  // light shade, B0
      {"@", AltGr, "@"},
      {"c", Ctrl, "\x03"},
      {"C", Ctrl, "\x03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.modifiers.shift ? " +Shift" : "") +
                 (c.modifiers.ctrl ? " +Ctrl" : "") + (c.modifiers.alt ? " +Alt" : ""));
    const std::optional<KeyEvent> expected = TerminalKey(c.terminalBytes);
    ASSERT_TRUE(expected.has_value());
    const std::optional<KeyEvent> got = MapWebKey(c.key, c.modifiers);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(static_cast<int>(got->kind), static_cast<int>(expected->kind));
    EXPECT_EQ(got->code, expected->code);
  }
}

TEST(WebKeys, TheBrowsersKeysAndWhatNoCodeHoldsAreLeftAlone) {
  struct Case {
    const char* key;
    KeyModifiers modifiers;
  };
  const Case cases[] = {
      {"F5", None},           {"F12", None},     {"w", Ctrl},    {"r", Ctrl},
      {"ArrowLeft", Alt},     {"x", Alt},        {"c", Meta},    {"ArrowUp", Meta},
      {"Shift", Shift},       {"Control", Ctrl}, {"Dead", None}, {"Unidentified", None},
      {"\xE2\x82\xAC", None},  // the euro sign, in no code page 437 cell
      {"\x7f", None},         {"\x01", None},    {"", None},     {"\xC3", None},
      {"ab", None},
      // The glyphs of control codes: typed, they are no Esc, Enter or Tab.
      {"\xE2\x86\x90", None},  // ←, the glyph of 1B
      {"\xE2\x99\xAA", None},  // ♪, of 0D
      {"\xE2\x97\x8B", None},  // ○, of 09
      {"\xE2\x8C\x82", None},  // ⌂, of 7F
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("key \"") + c.key + "\"");
    EXPECT_FALSE(MapWebKey(c.key, c.modifiers).has_value());
  }
}

}  // namespace
}  // namespace qm
