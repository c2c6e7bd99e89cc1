// The frame encoder's glyph table: a substitute table is what the terminal
// shows, entries that could carry a control keep the default glyph, and the
// encoder's byte costs count the substitute's bytes.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pc/cp437.hpp"
#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/vterm_decoder.hpp"

namespace qm {
namespace {

using testing::DecodedTerminal;
using testing::FirstCodePoint;

constexpr Rgb Black{0, 0, 0}, LightGrey{170, 170, 170};

std::array<std::string, 256> DefaultTable() {
  std::array<std::string, 256> table;
  for (int code = 0; code < 256; ++code) table[code] = Cp437Utf8(static_cast<uint8_t>(code));
  return table;
}

std::array<char32_t, 256> ShownBy(const std::array<std::string, 256>& table) {
  std::array<char32_t, 256> shown;
  for (int code = 0; code < 256; ++code) shown[code] = FirstCodePoint(table[code]);
  return shown;
}

// Every code once, 64 to a row.
Frame AllCodes() {
  Frame frame;
  frame.columns = 64, frame.rows = 4;
  for (int code = 0; code < 256; ++code)
    frame.cells.push_back({static_cast<uint8_t>(code), LightGrey, Black});
  return frame;
}

TEST(FrameEncoderGlyphsTest, SubstitutesAreShownAndControlsNeverSent) {
  struct Case {
    uint8_t code;
    const char* entry;
    char32_t shown;
  };
  const Case cases[] = {
      // code, its entry, what shows
      {0xDB, "#", U'#'},             // one byte where the default takes three
      {0x01, "@", U'@'},             // the same for another
      {0x10, "\u25B6", U'\u25B6'},   // another three-byte glyph
      {0x41, "\x1b[2J", U'A'},       // a control: the default stays
      {0x42, "", U'B'},              // nothing
      {0x43, "\xc2\x9b", U'C'},      // C1 CSI in UTF-8
      {0x44, "\xe0\x81\x81", U'D'},  // an overlong A
      {0x45, "\xe2\x94", U'E'},      // cut short
      {0x46, "x\x07", U'F'},         // a bell after the glyph
      {0x47, "\xed\xa0\x80", U'G'},  // a surrogate
      {0x61, "a\u0301\u0302", U'a'},  // five bytes, one cell: longer than a word
  };
  std::array<std::string, 256> table = DefaultTable();
  std::array<char32_t, 256> shown = ShownBy(table);
  for (const Case& test : cases) table[test.code] = test.entry, shown[test.code] = test.shown;
  const Frame frame = AllCodes();
  FrameEncoder encoder;
  encoder.SetViewport(64, 4, 0, 0);
  DecodedTerminal terminal(64, 4);
  terminal.Feed(encoder.Encode(frame));
  ASSERT_EQ(terminal.Mismatch(frame, 0, 0), "") << "default glyphs";
  // A new table repaints what the old one drew.
  encoder.SetGlyphs(table);
  terminal.ExpectGlyphs(shown);
  terminal.Feed(encoder.Encode(frame));
  EXPECT_EQ(terminal.Mismatch(frame, 0, 0), "") << "substitute glyphs";
  encoder.SetGlyphs(table);
  EXPECT_EQ(encoder.Encode(frame), "") << "the same table again";
}

// A gap of unchanged cells between two changes is sent again when its glyphs
// take no more bytes than a cursor move over it (CSI 3 C, four bytes): so
// which is sent shows which glyph lengths the costs counted.
TEST(FrameEncoderGlyphsTest, CostsCountTheTablesBytes) {
  struct Case {
    const char* name;
    const char* fullBlock;  // code DB's entry
    const char* sent;       // what the changed row must hold
  };
  const Case cases[] = {
      {"default, three bytes each", "\u2588", "Z\x1b[3CW"},
      {"one byte each", "#", "Z###W"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::array<std::string, 256> table = DefaultTable();
    table[0xDB] = test.fullBlock;
    Frame frame;
    frame.columns = 20, frame.rows = 2;
    frame.cells.assign(40, Cell{' ', LightGrey, Black});
    const uint8_t row[] = {'X', 0xDB, 0xDB, 0xDB, 'Y'};
    for (int column = 0; column < 5; ++column) frame.At(column, 1).ch = row[column];
    FrameEncoder encoder;
    encoder.SetViewport(20, 2, 0, 0);
    encoder.SetGlyphs(table);
    DecodedTerminal terminal(20, 2, ShownBy(table));
    terminal.Feed(encoder.Encode(frame));
    frame.At(0, 1).ch = 'Z', frame.At(4, 1).ch = 'W';
    const std::string bytes = encoder.Encode(frame);
    terminal.Feed(bytes);
    ASSERT_EQ(terminal.Mismatch(frame, 0, 0), "");
    EXPECT_NE(bytes.find(test.sent), std::string::npos);
  }
}

}  // namespace
}  // namespace qm
