// Colour choices are made in OKLab, where distance follows what the eye
// sees. A plain nearest colour fails a fade: near black the cube offers only
// the pure primaries, so a dim cyan lands on blue and a dim yellow on green.
// Hence a colour keeps to its own kind (grey or not) and, for 256, to
// candidates within a few degrees of its hue; for 16, to its hue's pair.
#include "terminal/draw/colour_mode.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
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

// sRGB's transfer function of component / 255: c / 12.92 up to 0.04045,
// ((c + 0.055) / 1.055) ^ 2.4 above, as the C library's pow rounds it.
// component 4k, 4k + 1, 4k + 2, 4k + 3
// clang-format off
constexpr std::array<double, 256> LinearOf = {
    0x0p+0, 0x1.3e45677c176f7p-12, 0x1.3e45677c176f7p-11, 0x1.dd681b3a23272p-11,
    0x1.3e45677c176f7p-10, 0x1.8dd6c15b1d4b4p-10, 0x1.dd681b3a23272p-10, 0x1.167cba8c94818p-9,
    0x1.3e45677c176f7p-9, 0x1.660e146b9a5d5p-9, 0x1.8dd6c15b1d4b4p-9, 0x1.b6a31b5259c99p-9,
    0x1.e1e31d70c99ddp-9, 0x1.07c38bf8583a9p-8, 0x1.1fcc2beed6421p-8, 0x1.390ffaf95e279p-8,
    0x1.53936cc7bc928p-8, 0x1.6f5addb50c915p-8, 0x1.8c6a94031b561p-8, 0x1.aac6c0fb97351p-8,
    0x1.ca7381f9f602bp-8, 0x1.eb74e160978dp-8, 0x1.06e76bbda92b8p-7, 0x1.18c2a5a8a8044p-7,
    0x1.2b4e09b3f0ae3p-7, 0x1.3e8b7b3bde965p-7, 0x1.527cd60af8b85p-7, 0x1.6723eea8d3709p-7,
    0x1.7c8292a3db6b3p-7, 0x1.929a88d67b521p-7, 0x1.a96d91a8016bdp-7, 0x1.c0fd67499fab6p-7,
    0x1.d94bbdefd740ep-7, 0x1.f25a44089883fp-7, 0x1.061551372c694p-6, 0x1.135f3e4c2cce2p-6,
    0x1.210bb8642b172p-6, 0x1.2f1b8c1ae46bdp-6, 0x1.3d8f839b79c0bp-6, 0x1.4c6866b3e9fa4p-6,
    0x1.5ba6fae794313p-6, 0x1.6b4c0380d2deep-6, 0x1.7b5841a1bf3acp-6, 0x1.8bcc74542addbp-6,
    0x1.9ca95898dc8b5p-6, 0x1.adefa9761c02p-6, 0x1.bfa0200597bd9p-6, 0x1.d1bb7381aec1fp-6,
    0x1.e442595227bcap-6, 0x1.f73585185e1b5p-6, 0x1.054ad45d76878p-5, 0x1.0f31ba386ff26p-5,
    0x1.194fcb663747bp-5, 0x1.23a55e62a662ap-5, 0x1.2e32c8e148d11p-5, 0x1.38f85fd21eacfp-5,
    0x1.43f67766310ffp-5, 0x1.4f2d6313fa8dp-5, 0x1.5a9d759ba5edp-5, 0x1.6647010b254eep-5,
    0x1.722a56c2239eep-5, 0x1.7e47c775d2427p-5, 0x1.8a9fa33494b07p-5, 0x1.973239698b9ccp-5,
    0x1.a3ffd8e001389p-5, 0x1.b108cfc6b7fbcp-5, 0x1.be4d6bb31d522p-5, 0x1.cbcdf9a4616f2p-5,
    0x1.d98ac60675833p-5, 0x1.e7841cb4f16dfp-5, 0x1.f5ba48fde2048p-5, 0x1.0216cad240765p-4,
    0x1.096f2671eb815p-4, 0x1.10e65c38a5192p-4, 0x1.187c90bf8bce2p-4, 0x1.2031e85f5d6dap-4,
    0x1.28068731a1952p-4, 0x1.2ffa9111cb94bp-4, 0x1.380e299e53f92p-4, 0x1.40417439ca10fp-4,
    0x1.4894940bddbfbp-4, 0x1.5107ac0261e59p-4, 0x1.599aded247aacp-4, 0x1.624e4ef892ed4p-4,
    0x1.6b221ebb4817ep-4, 0x1.7416702a539d1p-4, 0x1.7d2b65206b527p-4, 0x1.86611f43e9e6ap-4,
    0x1.8fb7c007a4a7p-4, 0x1.992f68abbbc89p-4, 0x1.a2c83a3e6566dp-4, 0x1.ac82559cb3644p-4,
    0x1.b65ddb7354604p-4, 0x1.c05aec3f4fe5ep-4, 0x1.ca79a84ebe03p-4, 0x1.d4ba2fc17a6a5p-4,
    0x1.df1ca289d34b8p-4, 0x1.e9a1206d34003p-4, 0x1.f447c904cbb4ep-4, 0x1.ff10bbbe302c2p-4,
    0x1.04fe0bedfe5f1p-3, 0x1.0a84fe3b36d8fp-3, 0x1.101d443dfc06fp-3, 0x1.15c6ed58eefdfp-3,
    0x1.1b8208da5fefp-3, 0x1.214ea5fc9514ap-3, 0x1.272cd3e610123p-3, 0x1.2d1ca1a9d1cfbp-3,
    0x1.331e1e479cdf5p-3, 0x1.393158ac3674ep-3, 0x1.3f565fb1a5fd5p-3, 0x1.458d421f735dfp-3,
    0x1.4bd60eaae3e73p-3, 0x1.5230d3f736034p-3, 0x1.589da095dbaa1p-3, 0x1.5f1c8306b3a3cp-3,
    0x1.65ad89b841a2bp-3, 0x1.6c50c307e53bfp-3, 0x1.73063d420fc8p-3, 0x1.79ce06a279303p-3,
    0x1.80a82d5453b5dp-3, 0x1.8794bf727eb3fp-3, 0x1.8e93cb07b8679p-3, 0x1.95a55e0ecec0bp-3,
    0x1.9cc98672cf47ep-3, 0x1.a400520f3619cp-3, 0x1.ab49ceb01c003p-3, 0x1.b2a60a1263b0ap-3,
    0x1.ba1511e3e632dp-3, 0x1.c196f3c39e76fp-3, 0x1.c92bbd41d41fep-3, 0x1.d0d37be045851p-3,
    0x1.d88e3d1250f68p-3, 0x1.e05c0e3d1d3ep-3, 0x1.e83cfcb7c16fp-3, 0x1.f03115cb6bfd3p-3,
    0x1.f83866b38924dp-3, 0x1.00297e4ef4553p-2, 0x1.044072557177ap-2, 0x1.086115f6beb3ap-2,
    0x1.0c8b6fb5c735ep-2, 0x1.10bf860ef039ap-2, 0x1.14fd5f782a5a6p-2, 0x1.1945026102997p-2,
    0x1.1d967532b31b1p-2, 0x1.21f1be50339e7p-2, 0x1.2656e41649ae3p-2, 0x1.2ac5ecdb988f8p-2,
    0x1.2f3edef0b0ed8p-2, 0x1.33c1c0a020438p-2, 0x1.384e982e800b1p-2, 0x1.3ce56bda84a81p-2,
    0x1.418641dd0c1bcp-2, 0x1.463120692c7afp-2, 0x1.4ae60dac4229dp-2, 0x1.4fa50fcdfde15p-2,
    0x1.546e2cf0727a9p-2, 0x1.59416b3022858p-2, 0x1.5e1ed0a40daabp-2, 0x1.6306635dbdd7bp-2,
    0x1.67f82969543a2p-2, 0x1.6cf428cd96079p-2, 0x1.71fa678bf915dp-2, 0x1.770aeba0b042ap-2,
    0x1.7c25bb02b7ac5p-2, 0x1.814adba3e0bd9p-2, 0x1.867a5370de0b1p-2, 0x1.8bb428514f067p-2,
    0x1.90f86027cb84ep-2, 0x1.964700d1ef1b1p-2, 0x1.9ba0102864521p-2, 0x1.a10393feefafdp-2,
    0x1.a67192247a9bep-2, 0x1.abea10631e195p-2, 0x1.b16d14802d5cap-2, 0x1.b6faa43c403bbp-2,
    0x1.bc92c5533d785p-2, 0x1.c2357d7c64e5dp-2, 0x1.c7e2d26a596dep-2, 0x1.cd9ac9cb2aef2p-2,
    0x1.d35d69485ffc5p-2, 0x1.d92ab686ff782p-2, 0x1.df02b7279a10dp-2, 0x1.e4e570c6539c5p-2,
    0x1.ead2e8faec526p-2, 0x1.f0cb2558c9ea4p-2, 0x1.f6ce2b6f00983p-2, 0x1.fcdc00c85bec2p-2,
    0x1.017a5575b3cb2p-1, 0x1.048c17ad3c04bp-1, 0x1.07a349c9d9837p-1, 0x1.0abfee888c05p-1,
    0x1.0de208a4444c8p-1, 0x1.11099ad5e83ebp-1, 0x1.1436a7d456eefp-1, 0x1.176932546ca12p-1,
    0x1.1aa13d0906bdap-1, 0x1.1ddecaa307b85p-1, 0x1.2121ddd15aecep-1, 0x1.246a7940f86d1p-1,
    0x1.27b89f9ce8c4bp-1, 0x1.2b0c538e48b07p-1, 0x1.2e6597bc4ccap-1, 0x1.31c46ecc4528dp-1,
    0x1.3528db61a0f73p-1, 0x1.3892e01df1fccp-1, 0x1.3c027fa0f01ebp-1, 0x1.3f77bc887cd3bp-1,
    0x1.42f29970a68f8p-1, 0x1.467318f3ac22dp-1, 0x1.49f93daa00113p-1, 0x1.4d850a2a4bde1p-1,
    0x1.51168109734e5p-1, 0x1.54ada4da97a1bp-1, 0x1.584a782f1ac23p-1, 0x1.5becfd96a2698p-1,
    0x1.5f95379f1b3edp-1, 0x1.634328d4bbe97p-1, 0x1.66f6d3c2081cfp-1, 0x1.6ab03aefd39aap-1,
    0x1.6e6f60e5452b1p-1, 0x1.72344827d98f6p-1, 0x1.75fef33b6669bp-1, 0x1.79cf64a21d1e2p-1,
    0x1.7da59edc8dabp-1, 0x1.8181a469a9787p-1, 0x1.856377c6c6224p-1, 0x1.894b1b6fa0377p-1,
    0x1.8d3891de5df49p-1, 0x1.912bdd8b91f45p-1, 0x1.952500ee3dda5p-1, 0x1.9923fe7bd4f67p-1,
    0x1.9d28d8a83edfcp-1, 0x1.a13391e5da09fp-1, 0x1.a5442ca57e52ep-1, 0x1.a95aab567f88fp-1,
    0x1.ad771066afec2p-1, 0x1.b1995e4262a69p-1, 0x1.b5c197546e3f8p-1, 0x1.b9efbe062f086p-1,
    0x1.be23d4bf8981bp-1, 0x1.c25ddde6ecbbbp-1, 0x1.c69ddbe154af1p-1, 0x1.cae3d1124c90bp-1,
    0x1.cf2fbfdbf11f1p-1, 0x1.d381aa9ef2e82p-1, 0x1.d7d993ba988d4p-1, 0x1.dc377d8cc0fd5p-1,
    0x1.e09b6a71e5aa6p-1, 0x1.e5055cc51cbb4p-1, 0x1.e97556e01b351p-1, 0x1.edeb5b1b37216p-1,
    0x1.f2676bcd69adep-1, 0x1.f6e98b4c51466p-1, 0x1.fb71bbec33ab2p-1, 0x1p+0,
};
// clang-format on

double Linear(uint8_t component) {
  return LinearOf[component];
}

// The arithmetic below keeps the reader clear of the maths library, whose
// pages would otherwise be resident for a handful of functions; each is
// within an ulp or two of the library's, and the colours chosen are the same
// (the tests hold them to the library's over every colour the DAC can make).

// The cube root of x >= 0: a first guess from the exponent's bits, then
// Newton's steps, the last one taken on the residual.
double CubeRoot(double x) {
  if (!(x > 0)) return x;
  uint64_t bits = std::bit_cast<uint64_t>(x);
  bits = bits / 3 + (uint64_t{0x3FF} << 52) / 3 * 2;
  double y = std::bit_cast<double>(bits);
  for (int step = 0; step < 5; ++step) y = (2 * y + x / (y * y)) / 3;
  return y - (y * y * y - x) / (3 * y * y);
}

constexpr double Pi = 3.14159265358979323846;

// atan t for 0 <= t <= 1: above tan(pi / 12) by the sum of angles with
// pi / 6, then the series, whose terms fall below an ulp by the 15th.
double ArcTanUnit(double t) {
  constexpr double Sqrt3 = 1.73205080756887729353;
  constexpr double TanPi12 = 0.26794919243112270647;
  double base = 0;
  if (t > TanPi12) {
    t = (t * Sqrt3 - 1) / (t + Sqrt3);
    base = Pi / 6;
  }
  const double t2 = t * t;
  double sum = 0;
  for (int k = 29; k >= 3; k -= 2) sum = (k % 4 == 1 ? 1.0 : -1.0) / k + t2 * sum;
  return base + t + t * t2 * sum;
}

// The angle of (x, y), in (-pi, pi].
double ArcTan2(double y, double x) {
  const double ay = std::fabs(y), ax = std::fabs(x);
  if (ay == 0 && ax == 0) return std::signbit(x) ? Pi : 0;
  double angle = ay > ax ? Pi / 2 - ArcTanUnit(ax / ay) : ArcTanUnit(ay / ax);
  if (x < 0) angle = Pi - angle;
  return y < 0 ? -angle : angle;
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
  const double l = CubeRoot(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = CubeRoot(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = CubeRoot(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double Chroma(const Lab& lab) {
  return std::sqrt(lab.a * lab.a + lab.b * lab.b);
}

double HueDegrees(const Lab& lab) {
  const double degrees = ArcTan2(lab.b, lab.a) * 180 / Pi;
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
