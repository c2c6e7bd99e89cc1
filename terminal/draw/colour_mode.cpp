// Colour choices are made in OKLab, where distance follows what the eye
// sees. A plain nearest colour fails a fade: near black the cube offers only
// the pure primaries, so a dim cyan lands on blue and a dim yellow on green.
// Hence a colour keeps to its own kind (grey or not) and, for 256, to
// candidates within a few degrees of its hue; for 16, to its hue's pair.
#include "terminal/draw/colour_mode.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "terminal/draw/decimal.hpp"

namespace qm {

namespace {

// Below this chroma per unit of lightness a colour counts as a grey.
constexpr double GreySaturation = 0.05;
// A 256 candidate further from the colour's hue than this is not one.
constexpr double MaxHueGap = 20;
// The distance's weights on lightness and hue; chroma weighs 1.
constexpr double LightnessWeight = 2;
constexpr double HueWeight = 16;

constexpr int CubeBlack = 16;
constexpr std::array<uint8_t, 6> CubeLevels = {0, 95, 135, 175, 215, 255};

// ANSI order.
constexpr std::array<Rgb, 16> AnsiRgb = {{
    // red, green, blue
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 85, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 170, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};

double Linear(uint8_t component) {
  const double c = component / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Candidate {
  Lab lab;
  double chroma = 0;
  double hue = 0;
  bool grey = false;
};

Candidate CandidateOf(Rgb colour) {
  Candidate candidate;
  candidate.lab = OkLab(colour);
  candidate.chroma = Chroma(candidate.lab);
  candidate.hue = HueDegrees(candidate.lab);
  candidate.grey = candidate.chroma < GreySaturation * candidate.lab.l || candidate.lab.l <= 0;
  return candidate;
}

double HueGap(double first, double second) {
  const double gap = std::fabs(first - second);
  return gap > 180 ? 360 - gap : gap;
}

const std::array<Candidate, 256>& Candidates256() {
  static const std::array<Candidate, 256> table = [] {
    std::array<Candidate, 256> candidates{};
    for (int index = 16; index < 256; ++index) candidates[index] = CandidateOf(Xterm256Rgb(index));
    return candidates;
  }();
  return table;
}

const std::array<Candidate, 16>& Candidates16() {
  static const std::array<Candidate, 16> table = [] {
    std::array<Candidate, 16> candidates{};
    for (int ansi = 0; ansi < 16; ++ansi) candidates[ansi] = CandidateOf(AnsiRgb[ansi]);
    return candidates;
  }();
  return table;
}

// Lightness, chroma and hue differences, weighted; the hue part is what is
// left of the a-b distance once the chroma difference is taken out.
double Distance(const Candidate& from, const Candidate& to) {
  const double dl = from.lab.l - to.lab.l, da = from.lab.a - to.lab.a, db = from.lab.b - to.lab.b;
  const double dc = from.chroma - to.chroma;
  const double dh2 = std::max(0.0, da * da + db * db - dc * dc);
  return LightnessWeight * dl * dl + dc * dc + HueWeight * dh2;
}

// Of candidates, the one nearest colour in lightness.
template <size_t N>
int NearestLightness(const Candidate& colour, const std::array<int, N>& candidates, size_t count) {
  const auto& table = Candidates16();
  int best = candidates[0];
  for (size_t i = 1; i < count; ++i)
    if (std::fabs(table[candidates[i]].lab.l - colour.lab.l) <
        std::fabs(table[best].lab.l - colour.lab.l))
      best = candidates[i];
  return best;
}

void AppendHex(std::string& out, uint8_t value) {
  static constexpr char Digits[] = "0123456789abcdef";
  out += Digits[value >> 4];
  out += Digits[value & 15];
}

}  // namespace

Lab OkLab(Rgb colour) {
  const double r = Linear(colour.red), g = Linear(colour.green), b = Linear(colour.blue);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double Chroma(const Lab& lab) {
  return std::hypot(lab.a, lab.b);
}

double HueDegrees(const Lab& lab) {
  const double degrees = std::atan2(lab.b, lab.a) * 180 / 3.14159265358979323846;
  return degrees < 0 ? degrees + 360 : degrees;
}

Rgb AnsiReference(int ansi) {
  return AnsiRgb[ansi & 15];
}

Rgb Xterm256Rgb(int index) {
  if (index >= 232) {
    const auto grey = static_cast<uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  const int cube = index - 16;
  return {CubeLevels[cube / 36], CubeLevels[cube / 6 % 6], CubeLevels[cube % 6]};
}

int Nearest256(Rgb colour) {
  const Candidate from = CandidateOf(colour);
  const auto& table = Candidates256();
  int best = CubeBlack;
  double bestDistance = Distance(from, table[CubeBlack]);
  for (int index = CubeBlack + 1; index < 256; ++index) {
    const Candidate& to = table[index];
    if (to.grey != from.grey) continue;
    if (!from.grey && HueGap(from.hue, to.hue) > MaxHueGap) continue;
    const double distance = Distance(from, to);
    if (distance < bestDistance) best = index, bestDistance = distance;
  }
  return best;
}

int Nearest16(Rgb colour, bool bright) {
  const Candidate from = CandidateOf(colour);
  if (from.grey) {
    const std::array<int, 4> greys = {0, 7, 8, 15};
    return NearestLightness(from, greys, bright ? 4 : 2);
  }
  const auto& table = Candidates16();
  int hue = 1;
  double bestGap = std::numeric_limits<double>::max();
  for (int ansi = 1; ansi < 7; ++ansi)
    for (int member : {ansi, ansi + 8})
      if (HueGap(from.hue, table[member].hue) < bestGap)
        hue = ansi, bestGap = HueGap(from.hue, table[member].hue);
  const std::array<int, 3> pair = {0, hue, hue + 8};
  return NearestLightness(from, pair, bright ? 3 : 2);
}

TermColour MapColour(ColourMode mode, Rgb colour, bool paper, bool brightBackground) {
  switch (mode) {
    case ColourMode::Indexed256:
      return IndexColour(Nearest256(colour));
    case ColourMode::Basic16:
      return IndexColour(Nearest16(colour, !paper || brightBackground));
    default:
      return colour;
  }
}

size_t FormatSgrColour(char* out, ColourMode mode, bool paper, TermColour colour) {
  size_t size = 0;
  if (mode == ColourMode::Direct || mode == ColourMode::Indexed256) {
    out[size++] = paper ? '4' : '3';
    out[size++] = '8';
    out[size++] = ';';
    out[size++] = mode == ColourMode::Direct ? '2' : '5';
    for (uint8_t component : {colour.red, colour.green, colour.blue}) {
      out[size++] = ';';
      size += FormatDecimal(out + size, component);
      if (mode != ColourMode::Direct) break;
    }
    return size;
  }
  // 30-37 and 90-97 ink, 40-47 and 100-107 paper.
  const int ansi = colour.red & 15;
  const int base = (paper ? 40 : 30) + (ansi >= 8 ? 60 : 0);
  return FormatDecimal(out, base + (ansi & 7));
}

size_t FormatSgrInk(char* out, ColourMode mode, TermColour colour, bool& bold) {
  if (mode != ColourMode::Basic16 && mode != ColourMode::Palette)
    return FormatSgrColour(out, mode, false, colour);
  const bool bright = (colour.red & 15) >= 8;
  size_t size = 0;
  if (bold && !bright) {
    std::memcpy(out, "22;", 3);
    size = 3;
  }
  bold = bright;
  return size + FormatSgrColour(out + size, mode, false, colour);
}

void AppendPaletteEntry(std::string& out, PaletteSetter setter, int ansi, Rgb colour) {
  static constexpr char Digits[] = "0123456789abcdef";
  switch (setter) {
    case PaletteSetter::LinuxConsole:
      out += "\x1b]P";
      out += Digits[ansi & 15];
      AppendHex(out, colour.red);
      AppendHex(out, colour.green);
      AppendHex(out, colour.blue);
      return;
    case PaletteSetter::Osc4: {
      char number[12];
      out += "\x1b]4;";
      out.append(number, FormatDecimal(number, ansi & 15));
      out += ";rgb:";
      AppendHex(out, colour.red);
      out += '/';
      AppendHex(out, colour.green);
      out += '/';
      AppendHex(out, colour.blue);
      out += "\x1b\\";
      return;
    }
    case PaletteSetter::None:
      return;
  }
}

std::string_view PaletteRestore(PaletteSetter setter) {
  switch (setter) {
    case PaletteSetter::LinuxConsole:
      return "\x1b]R";
    case PaletteSetter::Osc4:
      return "\x1b]104\x1b\\";
    case PaletteSetter::None:
      break;
  }
  return {};
}

}  // namespace qm
