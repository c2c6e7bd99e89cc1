// The colour mapping's own arithmetic (a table for the transfer function,
// its own cube root and arc tangent) held to the same mapping done with the
// maths library's pow, cbrt, hypot and atan2, kept here as the reference:
// every colour the DAC can make, and a dense sample of all the others, into
// 256, 16 and 8 colours, must come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "pc/frame.hpp"
#include "terminal/draw/colour_mode.hpp"

namespace qm {
namespace {

// The reference: the mapping as colour_mode.cpp makes it, on the library's
// functions.
struct RefCandidate {
  Lab lab;
  double chroma = 0;
  double hue = 0;
  bool grey = false;
};

double RefLinear(uint8_t component) {
  const double c = component / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Lab RefOkLab(Rgb colour) {
  const double r = RefLinear(colour.red), g = RefLinear(colour.green), b = RefLinear(colour.blue);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

RefCandidate RefCandidateOf(Rgb colour) {
  RefCandidate candidate;
  candidate.lab = RefOkLab(colour);
  candidate.chroma = std::hypot(candidate.lab.a, candidate.lab.b);
  const double degrees =
      std::atan2(candidate.lab.b, candidate.lab.a) * 180 / 3.14159265358979323846;
  candidate.hue = degrees < 0 ? degrees + 360 : degrees;
  candidate.grey = candidate.chroma < 0.05 * candidate.lab.l || candidate.lab.l <= 0;
  return candidate;
}

double RefHueGap(double first, double second) {
  const double gap = std::fabs(first - second);
  return gap > 180 ? 360 - gap : gap;
}

double RefDistance(const RefCandidate& from, const RefCandidate& to) {
  const double dl = from.lab.l - to.lab.l, da = from.lab.a - to.lab.a, db = from.lab.b - to.lab.b;
  const double dc = from.chroma - to.chroma;
  const double dh2 = std::max(0.0, da * da + db * db - dc * dc);
  return 2 * dl * dl + dc * dc + 16 * dh2;
}

class Reference {
 public:
  Reference() {
    for (int index = 16; index < 256; ++index) of256_[index] = RefCandidateOf(Xterm256Rgb(index));
    for (int ansi = 0; ansi < 16; ++ansi) of16_[ansi] = RefCandidateOf(AnsiReference(ansi));
  }

  int Nearest256(Rgb colour) const {
    const RefCandidate from = RefCandidateOf(colour);
    int best = 16;
    double bestDistance = RefDistance(from, of256_[16]);
    for (int index = 17; index < 256; ++index) {
      const RefCandidate& to = of256_[index];
      if (to.grey != from.grey) continue;
      if (!from.grey && RefHueGap(from.hue, to.hue) > 20) continue;
      const double distance = RefDistance(from, to);
      if (distance < bestDistance) best = index, bestDistance = distance;
    }
    return best;
  }

  int Nearest16(Rgb colour, bool bright) const {
    const RefCandidate from = RefCandidateOf(colour);
    if (from.grey) {
      const std::array<int, 4> greys = {0, 7, 8, 15};
      return NearestLightness(from, greys.data(), bright ? 4 : 2);
    }
    int hue = 1;
    double bestGap = std::numeric_limits<double>::max();
    for (int ansi = 1; ansi < 7; ++ansi)
      for (int member : {ansi, ansi + 8})
        if (RefHueGap(from.hue, of16_[member].hue) < bestGap)
          hue = ansi, bestGap = RefHueGap(from.hue, of16_[member].hue);
    const std::array<int, 3> pair = {0, hue, hue + 8};
    return NearestLightness(from, pair.data(), bright ? 3 : 2);
  }

 private:
  int NearestLightness(const RefCandidate& colour, const int* candidates, int count) const {
    int best = candidates[0];
    for (int i = 1; i < count; ++i)
      if (std::fabs(of16_[candidates[i]].lab.l - colour.lab.l) <
          std::fabs(of16_[best].lab.l - colour.lab.l))
        best = candidates[i];
    return best;
  }

  std::array<RefCandidate, 256> of256_{};
  std::array<RefCandidate, 16> of16_{};
};

// Every mapping of colour, new and reference, and its OkLab within a few
// ulps of the reference's; the number of faults found.
int Compare(const Reference& reference, Rgb colour) {
  const int want256 = reference.Nearest256(colour), want16 = reference.Nearest16(colour, true),
            want8 = reference.Nearest16(colour, false);
  const Lab got = OkLab(colour), want = RefOkLab(colour);
  int faults = 0;
  auto fault = [&](const char* what, double got, double want) {
    ADD_FAILURE() << what << " of " << int{colour.red} << "," << int{colour.green} << ","
                  << int{colour.blue} << ": " << got << ", the library's " << want;
    ++faults;
  };
  if (Nearest256(colour) != want256) fault("256", Nearest256(colour), want256);
  if (Nearest16(colour, true) != want16) fault("16", Nearest16(colour, true), want16);
  if (Nearest16(colour, false) != want8) fault("8", Nearest16(colour, false), want8);
  if (MapColour(ColourMode::Indexed256, colour, true, false) != IndexColour(want256))
    fault("MapColour 256", MapColour(ColourMode::Indexed256, colour, true, false).red, want256);
  if (MapColour(ColourMode::Basic16, colour, true, false) != IndexColour(want8))
    fault("MapColour 16 paper", MapColour(ColourMode::Basic16, colour, true, false).red, want8);
  constexpr double Tolerance = 1e-14;
  if (std::fabs(got.l - want.l) > Tolerance) fault("OkLab l", got.l, want.l);
  if (std::fabs(got.a - want.a) > Tolerance) fault("OkLab a", got.a, want.a);
  if (std::fabs(got.b - want.b) > Tolerance) fault("OkLab b", got.b, want.b);
  const double gotHue = HueDegrees(got),
               wantHue =
                   std::fmod(std::atan2(got.b, got.a) * 180 / 3.14159265358979323846 + 360, 360);
  if (std::hypot(got.a, got.b) > 1e-6 && std::fabs(gotHue - wantHue) > 1e-11)
    fault("hue", gotHue, wantHue);
  if (std::fabs(Chroma(got) - std::hypot(got.a, got.b)) > Tolerance)
    fault("chroma", Chroma(got), std::hypot(got.a, got.b));
  return faults;
}

TEST(ColourModeReferenceTest, EveryDacColourMapsAsWithTheMathsLibrary) {
  const Reference reference;
  int faults = 0;
  for (int red = 0; red < 64 && faults < 20; ++red)
    for (int green = 0; green < 64; ++green)
      for (int blue = 0; blue < 64; ++blue)
        faults += Compare(
            reference, {DacToRgb(static_cast<uint8_t>(red)), DacToRgb(static_cast<uint8_t>(green)),
                        DacToRgb(static_cast<uint8_t>(blue))});
  EXPECT_EQ(faults, 0);
}

// Colours no DAC makes (the tests' and the cube's own among them): every
// 3rd level of each component, and the 256 greys.
TEST(ColourModeReferenceTest, OtherColoursMapAsWithTheMathsLibrary) {
  const Reference reference;
  int faults = 0;
  for (int red = 0; red < 256 && faults < 20; red += 5)
    for (int green = 1; green < 256; green += 5)
      for (int blue = 2; blue < 256; blue += 5)
        faults += Compare(reference, {static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                      static_cast<uint8_t>(blue)});
  for (int grey = 0; grey < 256; ++grey) {
    const auto level = static_cast<uint8_t>(grey);
    faults += Compare(reference, {level, level, level});
  }
  for (int index = 16; index < 256; ++index) faults += Compare(reference, Xterm256Rgb(index));
  EXPECT_EQ(faults, 0);
}

}  // namespace
}  // namespace qm
