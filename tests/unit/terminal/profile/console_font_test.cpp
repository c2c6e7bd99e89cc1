// The console glyphs against fonts of several makes, each glyph's width
// decoded by libvterm; and the font query on descriptors that are not a
// virtual console.
#include "terminal/profile/console_font.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pc/cp437.hpp"
#include "tests/support/vterm_decoder.hpp"

namespace qm {
namespace {

using FontHas = std::function<bool(char32_t)>;

bool Latin1(char32_t c) {
  return c >= 0xA0 && c <= 0xFF;
}
// Near Debian's default: Latin-1, the box drawing, two shades, the full
// block and the diamond it draws for what it lacks.
bool Lat15Like(char32_t c) {
  return Latin1(c) || (c >= 0x2500 && c <= 0x257F) || c == U'█' || c == U'░' || c == U'▒' ||
         c == U'◆';
}
bool SingleLines(char32_t c) {
  return c == U'─' || c == U'│' || c == U'┌' || c == U'┐' || c == U'└' || c == U'┘';
}

struct Font {
  const char* name;
  FontHas has;
};
const std::vector<Font> Fonts = {
    {"everything", [](char32_t) { return true; }},
    {"ASCII", [](char32_t c) { return c < 0x80; }},
    {"ASCII and the missing marks", [](char32_t c) { return c < 0x80 || c == U'◆'; }},
    {"Lat15-like", Lat15Like},
    {"Latin-1", Latin1},
    {"single lines", SingleLines},
};

std::string Hex(int code) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", code);
  return text;
}

// The one character utf8 holds and the cells it takes; 0 if it is not one.
std::pair<char32_t, int> Decode(const std::string& utf8) {
  testing::DecodedTerminal terminal(8, 1);
  terminal.Feed(utf8);
  const VTermScreenCell cell = terminal.ScreenCell(0, 0);
  const bool one = cell.chars[0] != 0 && cell.chars[1] == 0;
  return {one ? cell.chars[0] : 0, one ? terminal.CursorAt().first : 0};
}

TEST(ConsoleGlyphs, EveryGlyphIsOneCellTheFontHoldsAndNeverAMissingMark) {
  for (const Font& font : Fonts) {
    const std::array<std::string, 256> glyphs = ConsoleGlyphs(font.has);
    for (int code = 0; code < 256; ++code) {
      SCOPED_TRACE(std::string(font.name) + ", code " + Hex(code) + ": " + glyphs[code]);
      const auto [glyph, cells] = Decode(glyphs[code]);
      EXPECT_EQ(cells, 1);
      const char32_t own = Cp437ToUnicode(static_cast<uint8_t>(code));
      if (glyph == own) continue;
      EXPECT_TRUE((glyph >= 0x20 && glyph < 0x7F) || font.has(glyph));
      EXPECT_NE(glyph, U'◆');
      EXPECT_NE(glyph, U'?');
    }
  }
}

TEST(ConsoleGlyphs, AFontHoldingEverythingChangesNothing) {
  const std::array<std::string, 256> glyphs = ConsoleGlyphs([](char32_t) { return true; });
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(glyphs[code], Cp437Utf8(static_cast<uint8_t>(code))) << "code " << Hex(code);
}

// A space only where the glyph is one or nothing in ASCII looks like it.
TEST(ConsoleGlyphs, AnAsciiFontGetsAsciiAndASpaceOnlyForBlanks) {
  const std::array<std::string, 256> glyphs = ConsoleGlyphs([](char32_t c) { return c < 0x80; });
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE("code " + Hex(code) + ": " + glyphs[code]);
    ASSERT_EQ(glyphs[code].size(), 1u);
    EXPECT_GE(glyphs[code][0], 0x20);
    EXPECT_LT(glyphs[code][0], 0x7F);
    const bool blank = code == 0x00 || code == 0x20 || code == 0xA8 || code == 0xFF;  // A8: ¿
    EXPECT_EQ(glyphs[code] == " ", blank);
  }
}

TEST(ConsoleGlyphs, TheFirstSubstituteTheFontHoldsIsTaken) {
  const auto shadeOnly = [](char32_t c) { return c < 0x80 || c == U'▒'; };
  struct Case {
    const char* font;
    FontHas has;
    uint8_t code;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"Lat15-like", Lat15Like, 0xDF, "█"},  // ▀
      {"Lat15-like", Lat15Like, 0xDC, "█"},  // ▄
      {"Lat15-like", Lat15Like, 0xDD, "█"},  // ▌
      {"Lat15-like", Lat15Like, 0xDE, "█"},  // ▐
      {"Lat15-like", Lat15Like, 0xB2, "█"},  // ▓
      {"Lat15-like", Lat15Like, 0xE9, "0"},  // Θ
      {"Lat15-like", Lat15Like, 0xED, "ø"},  // φ
      {"Lat15-like", Lat15Like, 0xF9, "·"},  // ∙
      {"Lat15-like", Lat15Like, 0x07, "·"},  // •
      {"Lat15-like", Lat15Like, 0x04, "*"},  // ♦, and not the font's ◆
      {"Lat15-like", Lat15Like, 0x0F, "¤"},  // ☼
      {"Lat15-like", Lat15Like, 0xB1, "▒"},
      {"Lat15-like", Lat15Like, 0xC9, "╔"},
      {"Lat15-like", Lat15Like, 0x1C, "└"},      // ∟
      {"single lines", SingleLines, 0xC9, "┌"},  // ╔
      {"single lines", SingleLines, 0xD5, "┌"},  // ╒
      {"single lines", SingleLines, 0xCD, "─"},  // ═
      {"single lines", SingleLines, 0xBA, "│"},  // ║
      {"single lines", SingleLines, 0xCE, "+"},  // ╬
      {"one shade", shadeOnly, 0xB2, "▒"},       // ▓
      {"one shade", shadeOnly, 0xDB, "▒"},       // █
      {"one shade", shadeOnly, 0xB0, "▒"},       // ░
      {"ASCII", [](char32_t c) { return c < 0x80; }, 0xDB, "#"},
      {"ASCII", [](char32_t c) { return c < 0x80; }, 0xCD, "="},
      {"ASCII", [](char32_t c) { return c < 0x80; }, 0x18, "^"},
      {"ASCII", [](char32_t c) { return c < 0x80; }, 0x82, "e"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsoleGlyphs(c.has)[c.code], c.want) << c.font << ", code " << Hex(c.code);
  }
}

TEST(ConsoleFontCharacters, NoConsoleNoCharacters) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const int null = open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  struct Case {
    const char* what;
    int fd;
  };
  const std::vector<Case> cases = {
      {"pipe, read end", pipeEnds[0]},
      {"pipe, write end", pipeEnds[1]},
      {"pty master", master},
      {"pty slave", slave},
      {"/dev/null", null},
      {"closed", -1},
  };
  for (const Case& c : cases) EXPECT_TRUE(ConsoleFontCharacters(c.fd).empty()) << c.what;
  for (const int fd : {pipeEnds[0], pipeEnds[1], master, slave, null}) close(fd);
}

}  // namespace
}  // namespace qm
