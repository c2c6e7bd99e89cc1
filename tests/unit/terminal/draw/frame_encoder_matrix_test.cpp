// The frame encoder across every colour mode, scroll method, viewport and
// erase behaviour at once. Each combination draws the reader's screens (the
// menu faded out and in level by level, a wipe up to the viewer, viewer
// scrolls by 1 and 16 both ways, a wipe down to the menu) and after every
// frame libvterm shows each cell's glyph in the colour the mode says, the
// cursor where the frame has it, and the bytes hold no control the method
// must not use and no colour of another mode.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "terminal/draw/colour_mode.hpp"
#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/sample_frames.hpp"
#include "tests/support/text_screens.hpp"
#include "tests/support/vterm_decoder.hpp"

namespace qm {
namespace {

using testing::DecodedTerminal;
using testing::TextScreen;

// --- the combinations ------------------------------------------------------------

struct ModeRow {
  const char* name;
  ColourMode mode;
  PaletteSetter setter;
  bool brightBackground;
  std::set<std::string> sgr;  // the SGR colour kinds it may send
  std::set<std::string> osc;  // the ESC ] sequences it may send
};
const ModeRow ModeRows[] = {
    // name, mode, setter, bright paper, SGR colours, palette sequences
    {"Direct", ColourMode::Direct, PaletteSetter::None, false, {"24-bit"}, {}},
    {"Indexed256", ColourMode::Indexed256, PaletteSetter::None, false, {"256"}, {}},
    {"Basic16", ColourMode::Basic16, PaletteSetter::None, false, {"16"}, {}},
    {"Basic16Bright", ColourMode::Basic16, PaletteSetter::None, true, {"16", "bright paper"}, {}},
    {"PaletteLinux", ColourMode::Palette, PaletteSetter::LinuxConsole, false, {"16"}, {"ESC ] P"}},
    {"PaletteOsc4", ColourMode::Palette, PaletteSetter::Osc4, false, {"16"}, {"OSC 4"}},
};

struct MethodRow {
  const char* name;
  ScrollMethod method;
  std::set<std::string> forbidden;
};
const MethodRow MethodRows[] = {
    // name, method, controls it must not send
    {"ScrollUpDown", ScrollMethod::ScrollUpDown, {"CSI L", "CSI M", "ESC M"}},
    {"LineFeed", ScrollMethod::LineFeed, {"CSI S", "CSI T", "CSI L", "CSI M"}},
    {"InsertDelete", ScrollMethod::InsertDelete, {"CSI S", "CSI T", "ESC M"}},
};

struct ViewRow {
  const char* name;
  int rows;       // the terminal's, 80 columns
  int originRow;  // -1: the frame's first row is not shown
};
const ViewRow ViewRows[] = {
    // name, rows, origin row
    {"80x25", 25, 0},
    {"80x24", 24, -1},
};

using MatrixCase = std::tuple<ModeRow, MethodRow, ViewRow, bool>;  // bool: bce

// By name, where GoogleTest would print the rows' bytes.
void PrintTo(const ModeRow& row, std::ostream* os) {
  *os << row.name;
}
void PrintTo(const MethodRow& row, std::ostream* os) {
  *os << row.name;
}
void PrintTo(const ViewRow& row, std::ostream* os) {
  *os << row.name;
}

std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info) {
  const auto& [mode, method, view, bce] = info.param;
  return std::string(mode.name) + "_" + method.name + "_" + view.name + (bce ? "_Bce" : "_NoBce");
}

// A terminal that erases with the pen's paper says so in its profile, and
// then knows synchronized output too.
TerminalProfile ProfileOf(const ModeRow& mode, const MethodRow& method, bool bce) {
  TerminalProfile profile;
  profile.backgroundColourErase = bce;
  profile.synchronizedOutput = bce;
  profile.colourMode = mode.mode;
  profile.paletteSetter = mode.setter;
  profile.brightBackground = mode.brightBackground;
  profile.scrollMethod = method.method;
  return profile;
}

// Bytes as text: ESC as \e, other C0 controls in hex; cut at most.
std::string Escaped(const std::string& bytes, size_t most) {
  std::string text;
  size_t i = 0;
  for (; i < bytes.size() && text.size() < most; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B) {
      text += "\\e";
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    } else {
      text += static_cast<char>(c);
    }
  }
  return i == bytes.size() ? text : text + "...";
}

// --- the controls in the bytes ---------------------------------------------------

struct Control {
  std::string name;    // "CSI S", "ESC M", "OSC 4", "ESC ] P"; "?" for one cut short
  std::string params;  // a CSI's parameter bytes
};

// Every control sequence in bytes, in order (C0 controls left out).
std::vector<Control> ControlsOf(const std::string& bytes) {
  std::vector<Control> controls;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') continue;
    if (++i >= bytes.size()) return controls.push_back({"?", ""}), controls;
    if (bytes[i] == '[') {
      const size_t params = i + 1;
      size_t end = params;
      while (end < bytes.size() && bytes[end] >= 0x30 && bytes[end] <= 0x3F) ++end;
      if (end >= bytes.size()) return controls.push_back({"?", ""}), controls;
      controls.push_back({std::string("CSI ") + bytes[end], bytes.substr(params, end - params)});
      i = end;
    } else if (bytes[i] == ']') {
      if (bytes.compare(i, 2, "]P") == 0) {
        controls.push_back({"ESC ] P", ""});
        i += 9;
      } else {
        const size_t end = bytes.find("\x1b\\", i);
        if (end == std::string::npos) return controls.push_back({"?", ""}), controls;
        size_t number = i + 1;
        while (number < end && bytes[number] >= '0' && bytes[number] <= '9') ++number;
        controls.push_back({"OSC " + bytes.substr(i + 1, number - i - 1), ""});
        i = end + 1;
      }
    } else {
      controls.push_back({std::string("ESC ") + bytes[i], ""});
    }
  }
  return controls;
}

// The colour kinds of an SGR's parameters: "24-bit", "256", "16", "bright
// paper", or "SGR n" for anything else; 0 (reset) is none.
std::vector<std::string> SgrKinds(const std::string& params) {
  std::vector<int> numbers{0};
  for (char c : params)
    if (c == ';')
      numbers.push_back(0);
    else
      numbers.back() = numbers.back() * 10 + (c - '0');
  std::vector<std::string> kinds;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const int n = numbers[i];
    if ((n == 38 || n == 48) && i + 1 < numbers.size()) {
      const bool direct = numbers[i + 1] == 2;
      kinds.emplace_back(direct ? "24-bit" : numbers[i + 1] == 5 ? "256" : "SGR 38/48");
      i += direct ? 4 : 2;
    } else if ((n >= 30 && n <= 37) || (n >= 40 && n <= 47) || (n >= 90 && n <= 97)) {
      kinds.emplace_back("16");
    } else if (n >= 100 && n <= 107) {
      kinds.emplace_back("bright paper");
    } else if (n != 0) {
      kinds.push_back("SGR " + std::to_string(n));
    }
  }
  return kinds;
}

// Empty when bytes hold no control the method forbids and no colour or
// palette sequence of another mode.
std::string ControlFault(const std::string& bytes, const ModeRow& mode, const MethodRow& method) {
  for (const Control& control : ControlsOf(bytes)) {
    if (control.name == "?") return "a control cut short";
    if (method.forbidden.count(control.name)) return control.name + " with " + method.name;
    const bool palette = control.name.rfind("OSC", 0) == 0 || control.name == "ESC ] P";
    if (palette && !mode.osc.count(control.name)) return control.name + " in " + mode.name;
    if (control.name != "CSI m") continue;
    for (const std::string& kind : SgrKinds(control.params))
      if (!mode.sgr.count(kind)) return kind + " colour in " + mode.name;
  }
  return "";
}

// --- what the mode says of a cell ------------------------------------------------

std::string IndexFault(const VTermColor& shown, int want) {
  if (!VTERM_COLOR_IS_INDEXED(&shown) || (shown.type & VTERM_COLOR_DEFAULT_MASK) != 0)
    return "not an indexed colour";
  if (shown.indexed.idx != want)
    return "index " + std::to_string(shown.indexed.idx) + " for " + std::to_string(want);
  return "";
}

// The RGB in Direct; MapColour's index in 256 and 16; in Palette the colour
// number's index, its palette entry holding the frame's colour.
DecodedTerminal::ColourCheck CheckFor(const ModeRow& mode, const DecodedTerminal& terminal) {
  return [mode, &terminal](const VTermColor& shown, const Cell& want, bool paper) -> std::string {
    const Rgb rgb = paper ? want.back : want.fore;
    switch (mode.mode) {
      case ColourMode::Direct: {
        const bool same =
            VTERM_COLOR_IS_RGB(&shown) && (shown.type & VTERM_COLOR_DEFAULT_MASK) == 0 &&
            shown.rgb.red == rgb.red && shown.rgb.green == rgb.green && shown.rgb.blue == rgb.blue;
        return same ? "" : "not the RGB";
      }
      case ColourMode::Indexed256:
      case ColourMode::Basic16:
        return IndexFault(shown, MapColour(mode.mode, rgb, paper, mode.brightBackground).red);
      case ColourMode::Palette:
        break;
    }
    const int ansi = VgaToAnsi(paper ? want.backColour & 7 : want.foreColour & 15);
    const std::string fault = IndexFault(shown, ansi);
    if (!fault.empty()) return fault;
    return terminal.PaletteEntry(ansi) == rgb ? "" : "palette entry " + std::to_string(ansi);
  };
}

// --- one terminal ---------------------------------------------------------------

struct Session {
  Session(const ModeRow& mode, const MethodRow& method, const ViewRow& view, bool bce)
      : mode(mode), method(method), view(view), terminal(80, view.rows) {
    const TerminalProfile profile = ProfileOf(mode, method, bce);
    encoder.SetProfile(profile);
    encoder.SetScrollMethod(profile.scrollMethod);
    encoder.SetViewport(80, view.rows, 0, view.originRow);
    terminal.ExpectColours(CheckFor(mode, terminal));
    terminal.Check(bce ? DecodedTerminal::Decoding::Bce : DecodedTerminal::Decoding::NoBce);
  }

  ::testing::AssertionResult Present(const Frame& frame) {
    last = encoder.Encode(frame);
    const std::string fault = ControlFault(last, mode, method);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    terminal.Feed(last);
    if (!terminal.PaletteFault().empty())
      return ::testing::AssertionFailure() << terminal.PaletteFault();
    const std::string mismatch = terminal.Mismatch(frame, 0, view.originRow);
    if (!mismatch.empty()) return ::testing::AssertionFailure() << mismatch;
    const bool onScreen = frame.cursorVisible && frame.cursorRow + view.originRow >= 0;
    if (terminal.CursorVisible() != onScreen)
      return ::testing::AssertionFailure() << "cursor visibility";
    const std::pair<int, int> at = {frame.cursorColumn, frame.cursorRow + view.originRow};
    if (onScreen && terminal.CursorAt() != at)
      return ::testing::AssertionFailure() << "cursor position";
    return ::testing::AssertionSuccess();
  }

  ModeRow mode;
  MethodRow method;
  ViewRow view;
  FrameEncoder encoder;
  DecodedTerminal terminal;
  std::string last;
};

// --- the reader's screens, frame by frame ----------------------------------------

struct Step {
  std::string what;
  Frame frame;
};

// FadeOut then FadeIn: every level from 63 down to 0 and back.
void AddFade(std::vector<Step>& steps, const TextScreen& screen, const char* name) {
  for (int level = 63; level >= 0; --level)
    steps.push_back({std::string(name) + " fade out, level " + std::to_string(level),
                     testing::FrameOf(screen, level)});
  for (int level = 0; level <= 63; ++level)
    steps.push_back({std::string(name) + " fade in, level " + std::to_string(level),
                     testing::FrameOf(screen, level)});
}

void AddWipe(std::vector<Step>& steps, const TextScreen& screen, const TextScreen& image, bool up) {
  for (int k = 0; k <= testing::ScreenRows; ++k)
    steps.push_back({std::string(up ? "wipe up" : "wipe down") + ", step " + std::to_string(k),
                     testing::FrameOf(testing::WipeStep(screen, image, up, k))});
}

const std::vector<std::string>& ArticleProse() {
  static const std::vector<std::string> prose = testing::Prose(300, 8);
  return prose;
}

// The viewer's scrolls, in lines; from line 0.
constexpr int ViewerScrolls[] = {1, 16, 1, -1, -16, -1, 16, 16, -16, -16};

std::vector<Step> ReaderSteps() {
  const TextScreen menu = testing::MenuTextScreen();
  std::vector<Step> steps = {{"menu", testing::FrameOf(menu)}};
  AddFade(steps, menu, "menu");
  int top = 0;
  AddWipe(steps, menu, testing::ViewerTextScreen(ArticleProse(), top), true);
  for (const int amount : ViewerScrolls) {
    top += amount;
    steps.push_back({"viewer by " + std::to_string(amount) + " to line " + std::to_string(top),
                     testing::FrameOf(testing::ViewerTextScreen(ArticleProse(), top))});
  }
  AddWipe(steps, testing::ViewerTextScreen(ArticleProse(), top), menu, false);
  return steps;
}

class FrameEncoderMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FrameEncoderMatrixTest, ReaderScreensShowWhatTheModeSays) {
  const auto& [mode, method, view, bce] = GetParam();
  Session session(mode, method, view, bce);
  for (const Step& step : ReaderSteps()) ASSERT_TRUE(session.Present(step.frame)) << step.what;
}

INSTANTIATE_TEST_SUITE_P(All, FrameEncoderMatrixTest,
                         ::testing::Combine(::testing::ValuesIn(ModeRows),
                                            ::testing::ValuesIn(MethodRows),
                                            ::testing::ValuesIn(ViewRows), ::testing::Bool()),
                         CaseName);

// The checks themselves: a forbidden control and a colour of another mode
// are told apart from what a mode and method may send.
TEST(FrameEncoderMatrixControls, ControlFaults) {
  struct Case {
    const char* bytes;
    int mode;    // into ModeRows
    int method;  // into MethodRows
    const char* fault;
  };
  const Case cases[] = {
      // bytes, mode, method, fault ("" for none)
      {"\x1b[2;24r\x1b[S\x1b[r", 0, 0, ""},
      {"\x1b[2;24r\x1b[S\x1b[r", 0, 1, "CSI S with LineFeed"},
      {"\x1b[3T", 0, 2, "CSI T with InsertDelete"},
      {"\x1b[5M", 0, 1, "CSI M with LineFeed"},
      {"\x1bM", 0, 0, "ESC M with ScrollUpDown"},
      {"\x1b[0;38;2;1;2;3;48;2;0;0;0m", 0, 0, ""},
      {"\x1b[38;2;1;2;3m", 1, 0, "24-bit colour in Indexed256"},
      {"\x1b[38;5;16;48;5;231m", 1, 0, ""},
      {"\x1b[38;5;16m", 2, 0, "256 colour in Basic16"},
      {"\x1b[97;101m", 2, 0, "bright paper colour in Basic16"},
      {"\x1b[97;101m", 3, 0, ""},
      {"\x1b]P1aa0000\x1b[31;40m", 4, 1, ""},
      {"\x1b]4;1;rgb:aa/00/00\x1b\\", 4, 1, "OSC 4 in PaletteLinux"},
      {"\x1b]4;1;rgb:aa/00/00\x1b\\", 5, 1, ""},
      {"\x1b]P1aa0000", 2, 1, "ESC ] P in Basic16"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(Escaped(test.bytes, 80));
    EXPECT_EQ(ControlFault(test.bytes, ModeRows[test.mode], MethodRows[test.method]), test.fault);
  }
}

// libvterm's palette follows the sequences; a terminal given its own back
// shows none of the program's.
TEST(FrameEncoderMatrixControls, DecoderSetsThePalette) {
  DecodedTerminal terminal(4, 1);
  terminal.Feed("\x1b]P1aa0000\x1b]4;12;rgb:55/55/ff\x1b\\ab");
  EXPECT_EQ(terminal.PaletteEntry(1), (Rgb{170, 0, 0}));
  EXPECT_EQ(terminal.PaletteEntry(12), (Rgb{85, 85, 255}));
  terminal.Feed("\x1b]R");
  EXPECT_NE(terminal.PaletteEntry(1), (Rgb{170, 0, 0}));
  terminal.Feed("\x1b]4;3;rgb:0a/0b/0c\x1b\\");
  EXPECT_EQ(terminal.PaletteEntry(3), (Rgb{10, 11, 12}));
  terminal.Feed("\x1b]104\x1b\\");
  EXPECT_NE(terminal.PaletteEntry(3), (Rgb{10, 11, 12}));
  EXPECT_EQ(terminal.PaletteFault(), "");
  terminal.Feed("\x1b]2;title\x07");
  EXPECT_NE(terminal.PaletteFault(), "");
}

// --- for the record ---------------------------------------------------------------

// Not a check: the bytes of the menu faded from level 32 to 31, and of the
// viewer scrolled by 16, at 80 x 25 in each mode and method.
TEST(FrameEncoderMatrixRecord, MidFadeAndScrollBytes) {
  const TextScreen menu = testing::MenuTextScreen();
  std::printf("%-14s %-13s %6s %-44s %6s %s\n", "mode", "method", "fade", "bytes", "by 16",
              "bytes");
  for (const ModeRow& mode : ModeRows)
    for (const MethodRow& method : MethodRows) {
      Session session(mode, method, ViewRows[0], true);
      ASSERT_TRUE(session.Present(testing::FrameOf(menu, 32)));
      ASSERT_TRUE(session.Present(testing::FrameOf(menu, 31)));
      const std::string fade = session.last;
      ASSERT_TRUE(session.Present(testing::FrameOf(testing::ViewerTextScreen(ArticleProse(), 0))));
      ASSERT_TRUE(session.Present(testing::FrameOf(testing::ViewerTextScreen(ArticleProse(), 16))));
      std::printf("%-14s %-13s %6zu %-44s %6zu %s\n", mode.name, method.name, fade.size(),
                  Escaped(fade, 40).c_str(), session.last.size(),
                  Escaped(session.last, 60).c_str());
    }
}

}  // namespace
}  // namespace qm
