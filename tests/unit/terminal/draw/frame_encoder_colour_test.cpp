// The frame encoder in each colour mode, decoded by libvterm: after a screen
// and each frame of a fade out and in, every cell shows its glyph and the
// colour the mode says (the RGB, the nearest 256 or 16 index, or in Palette
// mode the colour number's index with the terminal's palette holding the
// DAC's colours). libvterm does not know the palette sequences: they are
// taken out of the bytes and decoded by the test terminal.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pc/dac.hpp"
#include "terminal/draw/colour_mode.hpp"
#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/palette_sequences.hpp"
#include "tests/support/text_screens.hpp"
#include "tests/support/vterm_decoder.hpp"

namespace qm {
namespace {

using testing::DecodedTerminal;
using testing::FrameOf;
using testing::MenuTextScreen;
using testing::TextScreen;

// The bytes other than palette sequences.
std::string NotPalette(const std::string& bytes) {
  std::string rest;
  for (size_t i = 0; i < bytes.size();) {
    testing::PaletteChange change;
    const size_t end =
        bytes.compare(i, 2, "\x1b]") == 0 ? testing::ReadPaletteSequence(bytes, i, change) : i;
    if (end == i || end == std::string::npos) {
      rest += bytes[i++];
      continue;
    }
    i = end;
  }
  return rest;
}

struct Viewport {
  int columns = 80;
  int rows = 25;
  int originColumn = 0;
  int originRow = 0;
};

// --- what each mode says -----------------------------------------------------

struct ModeCase {
  const char* name;
  ColourMode mode;
  PaletteSetter setter;
  bool brightBackground;
};

void PrintTo(const ModeCase& test, std::ostream* os) {
  *os << test.name;
}

TerminalProfile ProfileOf(const ModeCase& test) {
  TerminalProfile profile;
  profile.colourMode = test.mode;
  profile.paletteSetter = test.setter;
  profile.brightBackground = test.brightBackground;
  return profile;
}

// Empty when colour is what test's mode shows for rgb or colour number.
std::string ColourFault(const ModeCase& test, const VTermColor& colour, Rgb rgb, int number,
                        bool paper) {
  if (test.mode == ColourMode::Direct) {
    const bool same = VTERM_COLOR_IS_RGB(&colour) && colour.rgb.red == rgb.red &&
                      colour.rgb.green == rgb.green && colour.rgb.blue == rgb.blue;
    return same ? "" : "not the RGB";
  }
  int want = VgaToAnsi(number);
  if (test.mode == ColourMode::Indexed256) want = Nearest256(rgb);
  if (test.mode == ColourMode::Basic16) want = Nearest16(rgb, !paper || test.brightBackground);
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return "not an indexed colour";
  if (colour.indexed.idx != want)
    return "index " + std::to_string(colour.indexed.idx) + " for " + std::to_string(want);
  return "";
}

// The margin around the frame is a black blank, colour 0: the terminal
// checks the cells in test's colours, then the palette is looked at here.
std::string Mismatch(const ModeCase& test, const DecodedTerminal& terminal, const Frame& frame,
                     const Viewport& viewport) {
  const std::string fault = terminal.Mismatch(frame, viewport.originColumn, viewport.originRow);
  if (!fault.empty()) return fault;
  if (test.mode == ColourMode::Palette)
    for (int ansi = 0; ansi < 16; ++ansi)
      if (terminal.PaletteEntry(ansi) != frame.colours[static_cast<size_t>(AnsiToVga(ansi))])
        return "palette entry " + std::to_string(ansi);
  return "";
}

struct Session {
  explicit Session(const ModeCase& test, const Viewport& viewport = {})
      : test(test), viewport(viewport), terminal(viewport.columns, viewport.rows) {
    // libvterm's own screen alone, which is what a terminal of each mode shows.
    terminal.Check(DecodedTerminal::Decoding::Bce);
    terminal.ExpectColours([test](const VTermColor& shown, const Cell& want, bool paper) {
      return paper ? ColourFault(test, shown, want.back, want.backColour, true)
                   : ColourFault(test, shown, want.fore, want.foreColour, false);
    });
    encoder.SetProfile(ProfileOf(test));
    encoder.SetViewport(viewport.columns, viewport.rows, viewport.originColumn, viewport.originRow);
  }

  ::testing::AssertionResult Present(const Frame& frame) {
    last = encoder.Encode(frame);
    const DecodedTerminal::PaletteWrites writes = terminal.Feed(last);
    entries = writes.entries;
    // The encoder never gives the palette back inside a frame.
    if (!terminal.PaletteFault().empty() || writes.resets > 0)
      return ::testing::AssertionFailure() << "a palette sequence not ours";
    const std::string fault = Mismatch(test, terminal, frame, viewport);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    return ::testing::AssertionSuccess();
  }

  ModeCase test;
  Viewport viewport;
  FrameEncoder encoder;
  DecodedTerminal terminal;
  std::string last;
  int entries = 0;
};

std::vector<int> FadeOutAndIn() {
  return {56, 49, 42, 35, 31, 28, 21, 14, 7, 3, 0, 5, 17, 31, 45, 59, 63};
}

class FrameEncoderColourTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FrameEncoderColourTest, ScreenAndFadeShowWhatTheModeSays) {
  Session session(GetParam());
  const TextScreen screen = MenuTextScreen();
  ASSERT_TRUE(session.Present(FrameOf(screen)));
  for (int level : FadeOutAndIn()) {
    ASSERT_TRUE(session.Present(FrameOf(screen, level))) << "level " << level;
    // In Palette mode a fade is the palette alone.
    if (GetParam().mode == ColourMode::Palette) {
      EXPECT_EQ(NotPalette(session.last), "") << "level " << level;
      EXPECT_LE(session.entries, 16) << "level " << level;
    }
  }
}

// Whatever the terminal was made to show, Invalidate brings it back, the
// palette with it.
TEST_P(FrameEncoderColourTest, InvalidateRepaintsAll) {
  Session session(GetParam());
  const TextScreen screen = MenuTextScreen();
  ASSERT_TRUE(session.Present(FrameOf(screen, 40)));
  session.terminal.Feed(
      "\x1b[41;33m\x1b[2J\x1b[3;5Hscribble\x1b]P1ffffff\x1b]4;7;rgb:01/02/03\x1b\\");
  session.encoder.Invalidate();
  ASSERT_TRUE(session.Present(FrameOf(screen, 40)));
  if (GetParam().mode == ColourMode::Palette) {
    EXPECT_EQ(session.entries, 16);
  }
}

// Grey 7 (ink) and cyan 3 (paper) darkened a shade: the 256 and 16 colour
// modes show them as before and send nothing; Palette mode sends those two
// entries, Direct the cells.
TEST_P(FrameEncoderColourTest, ColoursShownAlikeCostNothing) {
  Session session(GetParam());
  TextScreen screen = MenuTextScreen();
  ASSERT_TRUE(session.Present(FrameOf(screen)));
  screen.dac[7] = {41, 41, 41};
  screen.dac[3] = {0, 41, 41};
  ASSERT_TRUE(session.Present(FrameOf(screen)));
  if (GetParam().mode == ColourMode::Palette) {
    EXPECT_EQ(session.entries, 2);
  } else {
    EXPECT_EQ(session.last.empty(), GetParam().mode != ColourMode::Direct);
  }
}

// Paper colour 0 made dark grey: 100 where bright paper is known, else the
// nearest of 40-47, never black.
TEST_P(FrameEncoderColourTest, BrightPaper) {
  Session session(GetParam());
  TextScreen screen = MenuTextScreen();
  screen.dac[0] = {21, 21, 21};
  ASSERT_TRUE(session.Present(FrameOf(screen)));
  const VTermColor paper = session.terminal.ScreenCell(0, 0).bg;
  if (GetParam().mode == ColourMode::Basic16) {
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&paper));
    EXPECT_EQ(paper.indexed.idx, GetParam().brightBackground ? 8 : 7);
  }
}

// Random cells, blocks of rows moved, fade levels, DAC entries set and now
// and then a scribble and Invalidate, in a terminal larger than the frame.
TEST_P(FrameEncoderColourTest, RandomChangesInALargerTerminal) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    const auto randomAttr = [&rng] { return static_cast<uint8_t>(rng() % 256); };
    TextScreen screen = MenuTextScreen();
    int level = 63;
    Session session(GetParam(), {90, 28, 5, 2});
    for (int step = 0; step < 30; ++step) {
      switch (rng() % 5) {
        case 0:
          for (int n = static_cast<int>(rng() % 40); n > 0; --n) {
            const size_t at = rng() % screen.codes.size();
            screen.codes[at] = static_cast<uint8_t>(rng() % 256);
            screen.attrs[at] = randomAttr();
          }
          break;
        case 1: {
          const int top = static_cast<int>(rng() % 24);
          const int bottom = top + 1 + static_cast<int>(rng() % (24 - top));
          const int amount = 1 + static_cast<int>(rng() % (bottom - top));
          const bool up = rng() % 2 == 0;
          const TextScreen before = screen;
          for (int row = top; row <= bottom; ++row) {
            const int from = up ? row + amount : row - amount;
            for (int column = 0; column < 80; ++column) {
              const size_t to = static_cast<size_t>(row * 80 + column);
              const bool kept = from >= top && from <= bottom;
              const size_t source = static_cast<size_t>(from * 80 + column);
              screen.codes[to] =
                  kept ? before.codes[source] : static_cast<uint8_t>('a' + column % 26);
              screen.attrs[to] = kept ? before.attrs[source] : randomAttr();
            }
          }
          break;
        }
        case 2:
          level = static_cast<int>(rng() % 64);
          break;
        case 3:
          screen.dac[rng() % 16] = {static_cast<uint8_t>(rng() % 64),
                                    static_cast<uint8_t>(rng() % 64),
                                    static_cast<uint8_t>(rng() % 64)};
          break;
        default:
          session.terminal.Feed("\x1b[0;44m\x1b[2J\x1b[7;9Hjunk\x1b]P1ffffff\x1b[2;4r\x1b[2T");
          session.encoder.Invalidate();
          break;
      }
      ASSERT_TRUE(session.Present(FrameOf(screen, level))) << "seed " << seed << " step " << step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FrameEncoderColourTest,
    ::testing::Values(
        ModeCase{"Direct", ColourMode::Direct, PaletteSetter::None, false},
        ModeCase{"Indexed256", ColourMode::Indexed256, PaletteSetter::None, false},
        ModeCase{"Basic16", ColourMode::Basic16, PaletteSetter::None, false},
        ModeCase{"Basic16BrightPaper", ColourMode::Basic16, PaletteSetter::None, true},
        ModeCase{"PaletteLinux", ColourMode::Palette, PaletteSetter::LinuxConsole, false},
        ModeCase{"PaletteOsc4", ColourMode::Palette, PaletteSetter::Osc4, false}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// A Direct profile is the encoder without one, byte for byte.
TEST(FrameEncoderColourDirect, SameAsWithoutAProfile) {
  FrameEncoder plain, profiled;
  profiled.SetProfile(ProfileOf({"Direct", ColourMode::Direct, PaletteSetter::None, false}));
  const TextScreen screen = MenuTextScreen();
  for (int level : FadeOutAndIn())
    EXPECT_EQ(profiled.Encode(FrameOf(screen, level)), plain.Encode(FrameOf(screen, level)))
        << "level " << level;
}

// For the record, not a check: one mid-fade frame of the menu in each mode.
TEST(FrameEncoderColourRecord, MidFadeBytes) {
  const ModeCase modes[] = {
      {"Direct", ColourMode::Direct, PaletteSetter::None, false},
      {"Indexed256", ColourMode::Indexed256, PaletteSetter::None, false},
      {"Basic16", ColourMode::Basic16, PaletteSetter::None, false},
      {"PaletteLinux", ColourMode::Palette, PaletteSetter::LinuxConsole, false},
      {"PaletteOsc4", ColourMode::Palette, PaletteSetter::Osc4, false}};
  const TextScreen screen = MenuTextScreen();
  for (const ModeCase& mode : modes) {
    Session session(mode);
    ASSERT_TRUE(session.Present(FrameOf(screen, 35)));
    ASSERT_TRUE(session.Present(FrameOf(screen, 31)));
    std::string text;
    for (char c : session.last) {
      if (c == '\x1b') {
        text += "\\e";
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
        text += escaped;
      } else {
        text += c;
      }
    }
    std::printf("%s, level 35 to 31: %zu bytes\n%s\n", mode.name, session.last.size(),
                text.c_str());
  }
}

}  // namespace
}  // namespace qm
