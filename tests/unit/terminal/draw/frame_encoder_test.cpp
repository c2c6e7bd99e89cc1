// The frame encoder against libvterm. Every frame's bytes are decoded twice:
// by libvterm's own screen, and by a grid on libvterm's parser and state in
// which erased and scrolled-in cells hold poison, so a frame that leans on
// what a terminal fills such cells with fails. Both must show every cell's
// glyph and colours, and the cursor, as the frame has them.
#include "terminal/draw/frame_encoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pc/cp437.hpp"
#include "tests/support/faded_frames.hpp"
#include "tests/support/sample_frames.hpp"
#include "tests/support/vterm_decoder.hpp"

namespace qm {
namespace {

using testing::DecodedTerminal;
using testing::FadedTo;
using testing::FadeLevels;
using testing::Prose;
using testing::Put;

struct Viewport {
  int columns = 80;
  int rows = 25;
  int originColumn = 0;
  int originRow = 0;
};

bool Blank(uint8_t code) {
  return code == 0x00 || code == 0x20 || code == 0xFF;
}

Rgb Vga(int colour) {
  static const Rgb table[16] = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
                                {170, 0, 0},   {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
                                {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
                                {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
  return table[colour & 15];
}

Frame BlackFrame(int columns, int rows) {
  Frame frame;
  frame.columns = columns;
  frame.rows = rows;
  frame.cells.assign(static_cast<size_t>(columns * rows), Cell{});
  return frame;
}

// --- the byte stream itself -------------------------------------------------

// Empty when bytes are of only our own controls (the CSI sequences we send,
// CR, LF) and code page 437 glyphs in UTF-8, and either one synchronized
// update or free of its marks.
std::string ControlFault(const std::string& bytes) {
  static const std::set<char32_t> glyphs(Cp437Glyphs().begin(), Cp437Glyphs().end());
  const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
  if (bytes.empty()) return "";
  const bool wrapped = bytes.rfind(begin, 0) == 0 && bytes.size() >= begin.size() + end.size() &&
                       bytes.compare(bytes.size() - end.size(), end.size(), end) == 0;
  const size_t marks = wrapped ? 2 : 0;
  size_t found = 0;
  for (size_t at = bytes.find("\x1b[?2026"); at != std::string::npos;
       at = bytes.find("\x1b[?2026", at + 1))
    ++found;
  if (found != marks) return "not one synchronized update";
  for (size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    char where[48];
    std::snprintf(where, sizeof where, "byte %zu (%02X): ", i, byte);
    if (byte == 0x1B) {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return where + std::string("bare ESC");
      size_t j = i + 2;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) ||
                                  bytes[j] == ';' || bytes[j] == '?'))
        ++j;
      if (j >= bytes.size() || std::string("HABCDGdmrSTJhl").find(bytes[j]) == std::string::npos)
        return where + std::string("unexpected CSI");
      const std::string params = bytes.substr(i + 2, j - i - 2);
      if ((bytes[j] == 'h' || bytes[j] == 'l') && params != "?25" && params != "?2026")
        return where + std::string("unexpected mode");
      i = j + 1;
    } else if (byte == '\r' || byte == '\n') {
      ++i;
    } else if (byte < 0x20 || byte == 0x7F) {
      return where + std::string("C0 control");
    } else {
      const int length = byte < 0x80    ? 1
                         : byte >= 0xF0 ? 4
                         : byte >= 0xE0 ? 3
                         : byte >= 0xC2 ? 2
                                        : 0;
      if (length == 0 || i + length > bytes.size()) return where + std::string("bad UTF-8");
      char32_t codePoint = length == 1 ? byte : byte & (0x7F >> length);
      for (int k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) return where + std::string("bad UTF-8");
        codePoint = codePoint << 6 | (next & 0x3F);
      }
      if (codePoint >= 0x80 && codePoint < 0xA0) return where + std::string("C1 control");
      if (!glyphs.count(codePoint)) return where + std::string("not a code page 437 glyph");
      i += static_cast<size_t>(length);
    }
  }
  return "";
}

// One terminal and its encoder: each frame presented is checked as decoded.
struct Session {
  Session(const Viewport& viewport, bool autowrap = true)
      : viewport(viewport), terminal(viewport.columns, viewport.rows) {
    terminal.Check(DecodedTerminal::GridErase::Poison);
    if (!autowrap) terminal.Feed("\x1b[?7l");
    TerminalProfile profile;
    profile.colourMode = ColourMode::Direct;
    profile.synchronizedOutput = true;
    encoder.SetProfile(profile);
    encoder.SetViewport(viewport.columns, viewport.rows, viewport.originColumn, viewport.originRow);
  }

  ::testing::AssertionResult Present(const Frame& frame) {
    last = encoder.Encode(frame);
    bytes += last.size();
    const std::string fault = ControlFault(last);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    terminal.Feed(last);
    const std::string mismatch =
        terminal.Mismatch(frame, viewport.originColumn, viewport.originRow);
    if (!mismatch.empty()) return ::testing::AssertionFailure() << mismatch;
    if (terminal.CursorVisible() != frame.cursorVisible)
      return ::testing::AssertionFailure() << "cursor visibility";
    const std::pair<int, int> at = {viewport.originColumn + frame.cursorColumn,
                                    viewport.originRow + frame.cursorRow};
    if (frame.cursorVisible && terminal.CursorAt() != at)
      return ::testing::AssertionFailure() << "cursor position";
    return ::testing::AssertionSuccess();
  }

  Viewport viewport;
  FrameEncoder encoder;
  DecodedTerminal terminal;
  std::string last;
  size_t bytes = 0;
};

// --- the reader's screens -----------------------------------------------------

// The text viewer: a title, 20 rows of prose from line top on rows 4-23 and a
// status row holding the line number.
Frame ViewerScreen(const std::vector<std::string>& prose, int top) {
  Frame frame = BlackFrame(80, 25);
  Put(frame, 0, 0, std::string(80, ' '), Vga(14), Vga(1));
  Put(frame, 2, 0, "QUILLMOOR - The Reader", Vga(14), Vga(1));
  for (int row = 0; row < 20; ++row)
    if (top + row < static_cast<int>(prose.size()))
      Put(frame, 1, 3 + row, prose[static_cast<size_t>(top + row)], Vga(7), Vga(0));
  char status[24];
  std::snprintf(status, sizeof status, "Line %04d", top + 1);
  Put(frame, 0, 24, std::string(80, ' '), Vga(0), Vga(3));
  Put(frame, 2, 24, status, Vga(0), Vga(3));
  return frame;
}

int GlyphCells(const Frame& frame) {
  return static_cast<int>(std::count_if(frame.cells.begin(), frame.cells.end(),
                                        [](const Cell& cell) { return !Blank(cell.ch); }));
}

// The viewer screen cut down to exactly glyphs glyph cells.
Frame FadeScreen(int glyphs) {
  Frame frame = ViewerScreen(Prose(40, 7), 0);
  int count = 0;
  for (Cell& cell : frame.cells)
    if (!Blank(cell.ch) && ++count > glyphs) cell.ch = ' ';
  return frame;
}

// --- sequences -------------------------------------------------------------

TEST(FrameEncoderTest, UnchangedFrameSendsNothing) {
  Session session({80, 25, 0, 0});
  Frame frame = ViewerScreen(Prose(30, 1), 0);
  ASSERT_TRUE(session.Present(frame));
  ASSERT_FALSE(session.last.empty());
  ASSERT_TRUE(session.Present(frame));
  EXPECT_EQ(session.last, "");
}

// Changes nobody can see on the screen send nothing.
TEST(FrameEncoderTest, InvisibleChangesSendNothing) {
  struct Case {
    const char* name;
    void (*change)(Frame&);
  };
  const Case cases[] = {
      {"blank's foreground", [](Frame& f) { f.At(5, 1).fore = Vga(12); }},
      {"00 for 20", [](Frame& f) { f.At(5, 1).ch = 0x00; }},
      {"no-break space's foreground", [](Frame& f) { f.At(6, 1).fore = Vga(9); }},
      {"hidden cursor moved", [](Frame& f) { f.cursorColumn = 40, f.cursorRow = 12; }},
  };
  for (const Case& test : cases) {
    Session session({80, 25, 0, 0});
    Frame frame = ViewerScreen(Prose(30, 2), 0);
    frame.At(6, 1).ch = 0xFF;
    ASSERT_TRUE(session.Present(frame));
    test.change(frame);
    ASSERT_TRUE(session.Present(frame)) << test.name;
    EXPECT_EQ(session.last, "") << test.name;
  }
}

TEST(FrameEncoderTest, VisibleChangesAreSent) {
  struct Case {
    const char* name;
    void (*change)(Frame&);
  };
  const Case cases[] = {
      {"20 for FF", [](Frame& f) { f.At(5, 5).ch = 0xFF; }},
      {"blank's background", [](Frame& f) { f.At(5, 5).back = Vga(4); }},
      {"glyph's foreground", [](Frame& f) { f.At(0, 2).fore = Vga(1); }},
      {"last cell", [](Frame& f) { f.At(79, 24).ch = 'Z'; }},
      {"cursor shown", [](Frame& f) { f.cursorVisible = true; }},
  };
  for (const Case& test : cases) {
    Session session({80, 25, 0, 0});
    Frame frame = ViewerScreen(Prose(30, 3), 0);
    frame.At(0, 2) = {'x', Vga(7), Vga(0)};
    ASSERT_TRUE(session.Present(frame));
    test.change(frame);
    ASSERT_TRUE(session.Present(frame)) << test.name;
    EXPECT_NE(session.last, "") << test.name;
  }
}

// A colour goes out when the next glyph needs it, never for a blank's sake.
TEST(FrameEncoderTest, ColoursAreSentOnlyWhenTheyChange) {
  Session session({80, 25, 0, 0});
  Frame frame = BlackFrame(80, 25);
  for (Cell& cell : frame.cells) cell = {'#', Vga(7), Vga(0)};
  for (int column = 0; column < 80; column += 2)
    frame.At(column, 10) = {' ', Vga(column % 16), Vga(0)};
  ASSERT_TRUE(session.Present(frame));
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = session.last.find(what); at != std::string::npos;
         at = session.last.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("38;2;"), 1u);
  EXPECT_EQ(count("48;2;"), 1u);  // the black of the clear serves throughout
}

TEST(FrameEncoderTest, CursorFollowsTheFrame) {
  Session session({80, 25, 0, 0});
  Frame frame = ViewerScreen(Prose(30, 4), 0);
  frame.cursorVisible = true;
  frame.cursorColumn = 10, frame.cursorRow = 5;
  ASSERT_TRUE(session.Present(frame));
  frame.cursorColumn = 11;
  ASSERT_TRUE(session.Present(frame));
  EXPECT_EQ(session.last, "\x1b[C");
  frame.At(30, 20).ch = '!';
  ASSERT_TRUE(session.Present(frame));
  frame.cursorVisible = false;
  ASSERT_TRUE(session.Present(frame));
  EXPECT_EQ(session.last, "\x1b[?25l");
  frame.cursorVisible = true;
  ASSERT_TRUE(session.Present(frame));
  EXPECT_EQ(session.last, "\x1b[?25h");
}

// Whatever the terminal was made to show, Invalidate brings the frame back.
TEST(FrameEncoderTest, InvalidateRepaintsAScribbledTerminal) {
  Session session({100, 30, 10, 2});
  const Frame frame = ViewerScreen(Prose(30, 5), 0);
  ASSERT_TRUE(session.Present(frame));
  session.terminal.Feed("\x1b[41;33m\x1b[2J\x1b[3;5Hscribble\x1b[3;9r\x1b[3S\x1b[?25h\x1b[1;1H");
  session.encoder.Invalidate();
  ASSERT_TRUE(session.Present(frame));
}

// The frame moved on the terminal, then a frame of another size.
TEST(FrameEncoderTest, FollowsTheOriginAndTheFrameSize) {
  Session session({100, 30, 0, 0});
  ASSERT_TRUE(session.Present(ViewerScreen(Prose(30, 6), 0)));
  for (const Viewport& moved :
       {Viewport{100, 30, 10, 2}, Viewport{100, 30, 20, 5}, Viewport{100, 30, 19, 3}}) {
    session.viewport = moved;
    session.encoder.SetViewport(moved.columns, moved.rows, moved.originColumn, moved.originRow);
    ASSERT_TRUE(session.Present(ViewerScreen(Prose(30, 6), 0)))
        << "at " << moved.originColumn << "," << moved.originRow;
  }
  Frame small = BlackFrame(40, 12);
  Put(small, 3, 3, "forty columns", Vga(15), Vga(4));
  ASSERT_TRUE(session.Present(small));
}

struct ViewportCase {
  Viewport viewport;
  bool autowrap;
};

void PrintTo(const ViewportCase& test, std::ostream* os) {
  *os << test.viewport.columns << "x" << test.viewport.rows << " at " << test.viewport.originColumn
      << "," << test.viewport.originRow << (test.autowrap ? ", autowrap" : ", no autowrap");
}

class FrameSequenceTest : public ::testing::TestWithParam<ViewportCase> {};

// The viewer moved by amount lines, back and forth, from several positions.
TEST_P(FrameSequenceTest, ViewerScrolls) {
  const std::vector<std::string> prose = Prose(200, 11);
  Session session(GetParam().viewport, GetParam().autowrap);
  int top = 60;
  ASSERT_TRUE(session.Present(ViewerScreen(prose, top)));
  for (int amount : {1, 1, 2, 3, 16, 19, 20, 25, -1, -2, -16, -19, 5, -7, 17}) {
    top += amount;
    ASSERT_TRUE(session.Present(ViewerScreen(prose, top))) << "by " << amount;
  }
}

// A new screen rising from the bottom over the old one, and one coming down:
// each step is a scroll and a row.
TEST_P(FrameSequenceTest, Wipes) {
  const Frame before = ViewerScreen(Prose(40, 12), 0);
  Frame after = ViewerScreen(Prose(40, 13), 10);
  for (Cell& cell : after.cells) cell.back = cell.back == Vga(0) ? Vga(1) : cell.back;
  Session session(GetParam().viewport, GetParam().autowrap);
  ASSERT_TRUE(session.Present(before));
  for (int shown = 1; shown <= 25; ++shown) {
    Frame frame = before;
    for (int row = 0; row < shown; ++row)
      for (int column = 0; column < 80; ++column)
        frame.At(column, 25 - shown + row) = after.At(column, row);
    ASSERT_TRUE(session.Present(frame)) << "rising, step " << shown;
    EXPECT_LE(session.last.size(), 300u) << "rising, step " << shown;
  }
  for (int shown = 1; shown <= 25; ++shown) {
    Frame frame = after;
    for (int row = 0; row < shown; ++row)
      for (int column = 0; column < 80; ++column)
        frame.At(column, row) = before.At(column, 25 - shown + row);
    ASSERT_TRUE(session.Present(frame)) << "coming down, step " << shown;
    EXPECT_LE(session.last.size(), 300u) << "coming down, step " << shown;
  }
}

TEST_P(FrameSequenceTest, FadeOutAndIn) {
  const Frame frame = FadeScreen(600);
  Session session(GetParam().viewport, GetParam().autowrap);
  ASSERT_TRUE(session.Present(frame));
  std::vector<int> levels = FadeLevels();
  const std::vector<int> out = levels;
  levels.insert(levels.end(), out.rbegin() + 1, out.rend());
  levels.push_back(63);
  for (int level : levels) ASSERT_TRUE(session.Present(FadedTo(frame, level))) << "level " << level;
}

// Random frames changed at random: cells, blocks moved with new rows, colours
// only, rectangles, the cursor, and now and then a scribble and Invalidate.
TEST_P(FrameSequenceTest, RandomChanges) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    auto randomCell = [&rng] {
      const uint8_t code = rng() % 3 == 0 ? ' ' : static_cast<uint8_t>(rng() % 256);
      return Cell{code, Vga(static_cast<int>(rng() % 16)), Vga(static_cast<int>(rng() % 8))};
    };
    Frame frame = BlackFrame(80, 25);
    for (Cell& cell : frame.cells) cell = randomCell();
    Session session(GetParam().viewport, GetParam().autowrap);
    for (int step = 0; step < 40; ++step) {
      switch (rng() % 7) {
        case 0:
          for (int n = static_cast<int>(rng() % 30); n > 0; --n)
            frame.At(static_cast<int>(rng() % 80), static_cast<int>(rng() % 25)) = randomCell();
          break;
        case 1:
        case 2: {
          const int top = static_cast<int>(rng() % 24),
                    bottom = top + 1 + static_cast<int>(rng() % (24 - top));
          const int height = bottom - top + 1, amount = 1 + static_cast<int>(rng() % (height - 1));
          const bool up = rng() % 2 == 0;
          Frame moved = frame;
          for (int row = top; row <= bottom; ++row) {
            const int from = up ? row + amount : row - amount;
            for (int column = 0; column < 80; ++column)
              moved.At(column, row) =
                  from >= top && from <= bottom ? frame.At(column, from) : randomCell();
          }
          frame = moved;
          break;
        }
        case 3: {
          const int level = static_cast<int>(rng() % 64);
          frame = FadedTo(frame, level);
          break;
        }
        case 4: {
          const Cell fill = randomCell();
          const int x = static_cast<int>(rng() % 70), y = static_cast<int>(rng() % 20);
          for (int row = y; row < y + 5; ++row)
            for (int column = x; column < x + 10; ++column) frame.At(column, row) = fill;
          break;
        }
        case 5:
          frame.cursorVisible = rng() % 3 != 0;
          frame.cursorColumn = static_cast<int>(rng() % 80),
          frame.cursorRow = static_cast<int>(rng() % 25);
          break;
        default:
          session.terminal.Feed("\x1b[0;44m\x1b[2J\x1b[7;9Hjunk\x1b[2;4r\x1b[2T");
          session.encoder.Invalidate();
          break;
      }
      ASSERT_TRUE(session.Present(frame)) << "seed " << seed << " step " << step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Viewports, FrameSequenceTest,
                         ::testing::Values(ViewportCase{{80, 25, 0, 0}, true},
                                           ViewportCase{{80, 25, 0, 0}, false},
                                           ViewportCase{{100, 30, 10, 2}, true},
                                           ViewportCase{{83, 26, 3, 1}, false},
                                           ViewportCase{{132, 43, 26, 9}, true}),
                         [](const ::testing::TestParamInfo<ViewportCase>& info) {
                           const Viewport& v = info.param.viewport;
                           return std::to_string(v.columns) + "x" + std::to_string(v.rows) + "At" +
                                  std::to_string(v.originColumn) + "_" +
                                  std::to_string(v.originRow) +
                                  (info.param.autowrap ? "Wrap" : "NoWrap");
                         });

// Every code in every colour pair, each page from scratch and from the last.
TEST(FrameEncoderTest, AllCodesInAllColourPairsSendOnlyGlyphsAndOurControls) {
  Session session({256, 16, 0, 0});
  Session fresh({256, 16, 0, 0});
  for (int back = 0; back < 8; ++back) {
    Frame frame = BlackFrame(256, 16);
    for (int fore = 0; fore < 16; ++fore)
      for (int code = 0; code < 256; ++code)
        frame.At(code, fore) = {static_cast<uint8_t>(code), Vga(fore), Vga(back)};
    ASSERT_TRUE(session.Present(frame)) << "background " << back;
    fresh.encoder.Invalidate();
    ASSERT_TRUE(fresh.Present(frame)) << "background " << back << " from scratch";
  }
}

// --- the byte figures ---------------------------------------------------------

TEST(FrameEncoderTest, ViewerScrollByOneLineSendsAtMost400Bytes) {
  const std::vector<std::string> prose = Prose(400, 21);
  for (int top : {0, 37, 120, 301}) {
    Session session({80, 25, 0, 0});
    ASSERT_TRUE(session.Present(ViewerScreen(prose, top)));
    ASSERT_TRUE(session.Present(ViewerScreen(prose, top + 1)));
    EXPECT_LE(session.last.size(), 400u) << "from line " << top;
    ASSERT_TRUE(session.Present(ViewerScreen(prose, top)));
    EXPECT_LE(session.last.size(), 400u) << "back to line " << top;
  }
}

TEST(FrameEncoderTest, ViewerScrollBy16LinesSendsAtMost2500Bytes) {
  const std::vector<std::string> prose = Prose(400, 22);
  for (int top : {0, 37, 120, 301}) {
    Session session({80, 25, 0, 0});
    ASSERT_TRUE(session.Present(ViewerScreen(prose, top)));
    ASSERT_TRUE(session.Present(ViewerScreen(prose, top + 16)));
    EXPECT_LE(session.last.size(), 2500u) << "from line " << top;
    ASSERT_TRUE(session.Present(ViewerScreen(prose, top)));
    EXPECT_LE(session.last.size(), 2500u) << "back to line " << top;
  }
}

TEST(FrameEncoderTest, PaletteFadeOf600GlyphsSendsAtMost60KB) {
  const Frame frame = FadeScreen(600);
  ASSERT_EQ(GlyphCells(frame), 600);
  Session session({80, 25, 0, 0});
  ASSERT_TRUE(session.Present(frame));
  session.bytes = 0;
  const std::vector<int> levels = FadeLevels();
  EXPECT_EQ(levels.size(), 14u);
  for (int level : levels) ASSERT_TRUE(session.Present(FadedTo(frame, level)));
  EXPECT_LE(session.bytes, 60000u);
}

}  // namespace
}  // namespace qm
