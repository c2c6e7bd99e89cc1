// The colour choices for terminals short of 24 bits, held against the VGA's
// own colours and their fades as the DAC makes them (each 6-bit component
// times level / 63): a fade keeps its hue, only darkens, and ends black; dark
// grey never turns black. And the exact text of each SGR colour and palette
// sequence.
#include "terminal/draw/colour_mode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pc/dac.hpp"

namespace qm {
namespace {

DacEntry VgaDac(int colour) {
  Dac dac;
  dac.LoadTextPalette();
  return dac.Entry(ColourToDacEntry[static_cast<size_t>(colour)]);
}

Rgb Faded(int colour, int level) {
  const DacEntry e = VgaDac(colour);
  auto scale = [level](uint8_t c) { return DacToRgb(static_cast<uint8_t>(c * level / 63)); };
  return {scale(e.red), scale(e.green), scale(e.blue)};
}

bool IsGrey(int vga) {
  return vga == 0 || vga == 7 || vga == 8 || vga == 15;
}

bool OnGreyAxis(Rgb colour) {
  return colour.red == colour.green && colour.green == colour.blue;
}

double HueGap(Rgb first, Rgb second) {
  const double gap = std::fabs(HueDegrees(OkLab(first)) - HueDegrees(OkLab(second)));
  return gap > 180 ? 360 - gap : gap;
}

std::string Sgr(ColourMode mode, bool paper, TermColour colour) {
  char text[SgrColourMax];
  return std::string(text, FormatSgrColour(text, mode, paper, colour));
}

TEST(ColourModeTest, ColourOrdersSwapRedAndBlue) {
  // VGA colour number, ANSI colour number
  const int table[16][2] = {{0, 0},  {1, 4},   {2, 2},   {3, 6},  {4, 1},   {5, 5},
                            {6, 3},  {7, 7},   {8, 8},   {9, 12}, {10, 10}, {11, 14},
                            {12, 9}, {13, 13}, {14, 11}, {15, 15}};
  for (const auto& row : table) {
    EXPECT_EQ(VgaToAnsi(row[0]), row[1]) << "VGA " << row[0];
    EXPECT_EQ(AnsiToVga(row[1]), row[0]) << "ANSI " << row[1];
    const DacEntry e = VgaDac(row[0]);
    EXPECT_EQ(AnsiReference(row[1]), (Rgb{DacToRgb(e.red), DacToRgb(e.green), DacToRgb(e.blue)}))
        << "VGA " << row[0];
  }
}

TEST(ColourModeTest, Xterm256Colours) {
  // index, red, green, blue
  const int table[][4] = {{16, 0, 0, 0},        {21, 0, 0, 255},      {67, 95, 135, 175},
                          {196, 255, 0, 0},     {231, 255, 255, 255}, {232, 8, 8, 8},
                          {243, 118, 118, 118}, {255, 238, 238, 238}};
  for (const auto& row : table) {
    const Rgb want{static_cast<uint8_t>(row[1]), static_cast<uint8_t>(row[2]),
                   static_cast<uint8_t>(row[3])};
    EXPECT_EQ(Xterm256Rgb(row[0]), want) << "index " << row[0];
  }
}

// A colour a mode has exactly is drawn as itself.
TEST(ColourModeTest, ExactColoursMapToThemselves) {
  for (int index = 16; index < 256; ++index)
    EXPECT_EQ(Nearest256(Xterm256Rgb(index)), index) << "index " << index;
  for (int ansi = 0; ansi < 16; ++ansi) {
    EXPECT_EQ(Nearest16(AnsiReference(ansi), true), ansi) << "ANSI " << ansi;
    if (ansi < 8) {
      EXPECT_EQ(Nearest16(AnsiReference(ansi), false), ansi) << "ANSI " << ansi;
    }
  }
}

TEST(ColourModeTest, NearestOfEachVgaColour) {
  struct Row {
    int vga;
    int of256;
    int of16;       // ANSI, ink and bright paper
    int of16Paper;  // ANSI, paper without SGR 100-107
  };
  const Row table[] = {
      // VGA, 256, 16, 16 paper
      {0, 16, 0, 0},   {1, 19, 4, 4},    {2, 34, 2, 2},    {3, 37, 6, 6},
      {4, 124, 1, 1},  {5, 127, 5, 5},   {6, 130, 3, 3},   {7, 248, 7, 7},
      {8, 240, 8, 7},  {9, 63, 12, 4},   {10, 83, 10, 2},  {11, 87, 14, 6},
      {12, 203, 9, 1}, {13, 207, 13, 5}, {14, 227, 11, 3}, {15, 231, 15, 7},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(testing::Message() << "VGA colour " << row.vga);
    const Rgb colour = Faded(row.vga, 63);
    EXPECT_EQ(Nearest256(colour), row.of256);
    EXPECT_EQ(Nearest16(colour, true), row.of16);
    EXPECT_EQ(Nearest16(colour, false), row.of16Paper);
    EXPECT_EQ(MapColour(ColourMode::Indexed256, colour, false, false), IndexColour(row.of256));
    EXPECT_EQ(MapColour(ColourMode::Basic16, colour, true, false), IndexColour(row.of16Paper));
    EXPECT_EQ(MapColour(ColourMode::Basic16, colour, true, true), IndexColour(row.of16));
    EXPECT_EQ(MapColour(ColourMode::Direct, colour, true, false), colour);
  }
}

// Each of the 16 faded level by level, 63 to 0, in each mapping: the
// colours shown darken at every change (so none comes back) and end black;
// a grey stays grey, a colour keeps its hue (256) or its hue's pair (16).
TEST(ColourModeTest, FadesKeepTheirHueAndOnlyDarken) {
  struct Mapping {
    const char* name;
    int (*nearest)(Rgb);
    Rgb (*shows)(int);
    int black;
  };
  const Mapping mappings[] = {
      {"256", [](Rgb c) { return Nearest256(c); }, Xterm256Rgb, 16},
      {"16", [](Rgb c) { return Nearest16(c, true); }, AnsiReference, 0},
      {"16 paper", [](Rgb c) { return Nearest16(c, false); }, AnsiReference, 0},
  };
  for (const Mapping& mapping : mappings)
    for (int vga = 0; vga < 16; ++vga) {
      const Rgb full = Faded(vga, 63);
      const int ansi = VgaToAnsi(vga);
      std::vector<int> shown;
      for (int level = 63; level >= 0; --level) {
        const int index = mapping.nearest(Faded(vga, level));
        if (shown.empty() || shown.back() != index) shown.push_back(index);
      }
      std::string where = mapping.name;
      where.append(", VGA colour ").append(std::to_string(vga)).append(":");
      for (int index : shown) where.append(" ").append(std::to_string(index));
      SCOPED_TRACE(where);
      EXPECT_EQ(shown.back(), mapping.black);
      for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_LT(OkLab(mapping.shows(shown[i])).l, OkLab(mapping.shows(shown[i - 1])).l);
      for (int index : shown) {
        const Rgb colour = mapping.shows(index);
        if (IsGrey(vga)) {
          EXPECT_TRUE(OnGreyAxis(colour)) << index;
        } else if (mapping.black == 16) {
          EXPECT_TRUE(index == 16 || HueGap(colour, full) <= 15) << index;
        } else {
          EXPECT_TRUE(index == 0 || index == (ansi & 7) || index == (ansi | 8)) << index;
        }
      }
    }
}

TEST(ColourModeTest, DarkGreyIsNeverBlack) {
  const Rgb darkGrey = Faded(8, 63);
  ASSERT_EQ(darkGrey, (Rgb{85, 85, 85}));
  EXPECT_NE(Nearest256(darkGrey), 16);
  EXPECT_TRUE(OnGreyAxis(Xterm256Rgb(Nearest256(darkGrey))));
  EXPECT_NE(Nearest16(darkGrey, true), 0);
  EXPECT_NE(Nearest16(darkGrey, false), 0);
  for (ColourMode mode : {ColourMode::Indexed256, ColourMode::Basic16})
    for (bool paper : {false, true})
      for (bool bright : {false, true})
        EXPECT_NE(MapColour(mode, darkGrey, paper, bright), MapColour(mode, Rgb{}, paper, bright))
            << static_cast<int>(mode) << " paper " << paper << " bright " << bright;
}

TEST(ColourModeTest, SgrText) {
  struct Row {
    ColourMode mode;
    bool paper;
    TermColour colour;
    const char* text;
  };
  const Row table[] = {
      // mode, paper, colour, text
      {ColourMode::Direct, false, {170, 85, 0}, "38;2;170;85;0"},
      {ColourMode::Direct, true, {255, 255, 255}, "48;2;255;255;255"},
      {ColourMode::Indexed256, false, IndexColour(16), "38;5;16"},
      {ColourMode::Indexed256, true, IndexColour(240), "48;5;240"},
      {ColourMode::Basic16, false, IndexColour(0), "30"},
      {ColourMode::Basic16, false, IndexColour(1), "31"},
      {ColourMode::Basic16, false, IndexColour(15), "97"},
      {ColourMode::Basic16, true, IndexColour(4), "44"},
      {ColourMode::Basic16, true, IndexColour(8), "100"},
      {ColourMode::Palette, false, IndexColour(12), "94"},
      {ColourMode::Palette, true, IndexColour(6), "46"},
  };
  for (const Row& row : table) EXPECT_EQ(Sgr(row.mode, row.paper, row.colour), row.text);
}

TEST(ColourModeTest, PaletteSequences) {
  struct Row {
    PaletteSetter setter;
    int ansi;
    Rgb colour;
    const char* text;
  };
  const Row table[] = {
      // setter, ANSI entry, colour, text
      {PaletteSetter::LinuxConsole, 1, {170, 0, 0}, "\x1b]P1aa0000"},
      {PaletteSetter::LinuxConsole, 12, {85, 85, 255}, "\x1b]Pc5555ff"},
      {PaletteSetter::LinuxConsole, 15, {255, 255, 255}, "\x1b]Pfffffff"},
      {PaletteSetter::Osc4, 4, {0, 0, 170}, "\x1b]4;4;rgb:00/00/aa\x1b\\"},
      {PaletteSetter::Osc4, 11, {255, 255, 85}, "\x1b]4;11;rgb:ff/ff/55\x1b\\"},
      {PaletteSetter::None, 3, {170, 85, 0}, ""},
  };
  for (const Row& row : table) {
    std::string out;
    AppendPaletteEntry(out, row.setter, row.ansi, row.colour);
    EXPECT_EQ(out, row.text) << "entry " << row.ansi;
  }
  EXPECT_EQ(PaletteRestore(PaletteSetter::LinuxConsole), "\x1b]R");
  EXPECT_EQ(PaletteRestore(PaletteSetter::Osc4), "\x1b]104\x1b\\");
  EXPECT_EQ(PaletteRestore(PaletteSetter::None), "");
}

}  // namespace
}  // namespace qm
