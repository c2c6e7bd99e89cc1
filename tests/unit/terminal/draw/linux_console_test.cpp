// The reader on the Linux console, its two kinds: the frame encoder's bytes
// decoded as the console decodes them (bold from 90-97, kept by 30-37), a
// fade on the VGA text console (the palette alone) and on a framebuffer
// console (each recoloured cell drawn again), the order a frame is drawn
// in; the console's kind from sysfs, and the notice for a font without the
// block glyphs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "terminal/draw/colour_mode.hpp"
#include "terminal/profile/console_font.hpp"
#include "terminal/profile/console_kind.hpp"
#include "terminal/draw/frame_encoder.hpp"
#include "terminal/profile/profile_choice.hpp"
#include "tests/support/console_screen.hpp"
#include "tests/support/sample_frames.hpp"
#include "tests/support/text_screens.hpp"

namespace qm {
namespace {

using testing::ConsoleScreen;
using testing::FrameOf;
using testing::TextScreen;

// The profile the reader chooses on the console (TERM=linux, DA1 ?6c), of
// the kind given.
TerminalProfile ConsoleProfile(ConsoleKind kind) {
  TerminalAnswers answers;
  answers.da1Seen = true;
  answers.da1Params = {6};
  TerminalEnvironment environment;
  environment.term = "linux";
  environment.terminfo = LookupTerminfo("linux");
  TerminalProfile profile = ChooseProfile(answers, environment);
  ApplyConsoleKind(profile, kind);
  return profile;
}

struct Console {
  explicit Console(ConsoleKind kind) : kind(kind), screen(80, 25) {
    encoder.SetProfile(ConsoleProfile(kind));
    encoder.SetScrollMethod(ScrollMethod::LineFeed);
  }

  // The frame's bytes fed; the screen as this kind shows it checked.
  ::testing::AssertionResult Present(const Frame& frame) {
    last = encoder.Encode(frame);
    if (!screen.Feed(last)) return ::testing::AssertionFailure() << "an ESC ] not the console's";
    const std::string fault = screen.Mismatch(frame, 0, 0, kind == ConsoleKind::Framebuffer);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    return ::testing::AssertionSuccess();
  }

  ConsoleKind kind;
  FrameEncoder encoder;
  ConsoleScreen screen;
  std::string last;
};

const ConsoleKind Kinds[] = {ConsoleKind::VgaText, ConsoleKind::Framebuffer, ConsoleKind::Unknown};

// Every ink after every other, on each paper: a row per (paper, step), the
// inks (row * step + column) mod 16.
TextScreen EveryInkAfterEvery() {
  TextScreen screen;
  for (int row = 0; row < testing::ScreenRows; ++row)
    for (int column = 0; column < testing::ScreenColumns; ++column) {
      const int ink = (column * (1 + row % 7) + row) % 16, paper = row % 8;
      screen.Put(column, row, std::string(1, static_cast<char>('A' + column % 26)),
                 static_cast<uint8_t>(paper << 4 | ink));
    }
  return screen;
}

TEST(LinuxConsole, TheReadersScreensShowTheirOwnInks) {
  const std::vector<std::string> prose = testing::Prose(60, 3);
  const struct {
    const char* name;
    std::vector<TextScreen> screens;
  } cases[] = {
      {"the menu", {testing::MenuTextScreen()}},
      {"the viewer, then a page on", {testing::ViewerTextScreen(prose, 0),
                                      testing::ViewerTextScreen(prose, 16)}},
      {"every ink after every other", {EveryInkAfterEvery()}},
      {"the menu, then the viewer", {testing::MenuTextScreen(), testing::ViewerTextScreen(prose, 0)}},
  };
  for (const auto& c : cases)
    for (ConsoleKind kind : Kinds) {
      SCOPED_TRACE(std::string(c.name) + " on the " + ConsoleKindName(kind));
      Console console(kind);
      for (const TextScreen& screen : c.screens) EXPECT_TRUE(console.Present(FrameOf(screen)));
    }
}

// Whether an SGR of bytes has the parameter 22.
bool SetsIntensity(const std::string& bytes) {
  for (size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
    const size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    const std::string params = ";" + bytes.substr(at + 2, end - at - 2) + ";";
    if (params.find(";22;") != std::string::npos) return true;
  }
  return false;
}

TEST(LinuxConsole, IntensityGoesOffBeforeADarkInkAndNowhereElse) {
  struct Case {
    const char* name;
    ColourMode mode;
    bool bold;  // before
    int ansi;
    const char* want;
    bool boldAfter;
  };
  const Case cases[] = {
      {"bright ink", ColourMode::Palette, false, 13, "95", true},
      {"bright after bright", ColourMode::Palette, true, 9, "91", true},
      {"dark after bright", ColourMode::Palette, true, 5, "22;35", false},
      {"dark after dark", ColourMode::Palette, false, 5, "35", false},
      {"black after white", ColourMode::Basic16, true, 0, "22;30", false},
      {"grey after dark grey", ColourMode::Basic16, true, 7, "22;37", false},
      {"dark grey after grey", ColourMode::Basic16, false, 8, "90", true},
  };
  for (const Case& c : cases) {
    char out[SgrColourMax];
    bool bold = c.bold;
    const size_t size = FormatSgrInk(out, c.mode, IndexColour(c.ansi), bold);
    EXPECT_EQ(std::string(out, size), c.want) << c.name;
    EXPECT_EQ(bold, c.boldAfter) << c.name;
  }
  // 24-bit and 256 inks set no intensity, on the console or elsewhere.
  char out[SgrColourMax];
  bool bold = true;
  EXPECT_EQ(std::string(out, FormatSgrInk(out, ColourMode::Indexed256, IndexColour(5), bold)),
            "38;5;5");
  // A terminal that takes 90-97 as colours alone is never sent 22.
  TerminalProfile xterm;
  xterm.colourMode = ColourMode::Basic16;
  FrameEncoder encoder;
  encoder.SetProfile(xterm);
  EXPECT_FALSE(SetsIntensity(encoder.Encode(FrameOf(EveryInkAfterEvery()))));
}

std::vector<int> FadeLevels() {
  return {63, 62, 50, 33, 20, 7, 1, 0, 1, 2, 16, 31, 47, 61, 63};
}

TEST(LinuxConsole, AFadeLooksTheSameOnBothKinds) {
  const TextScreen menu = testing::MenuTextScreen();
  for (ConsoleKind kind : Kinds) {
    SCOPED_TRACE(ConsoleKindName(kind));
    Console console(kind);
    ASSERT_TRUE(console.Present(FrameOf(menu)));
    console.screen.TakeWrites();
    for (int level : FadeLevels()) {
      EXPECT_TRUE(console.Present(FrameOf(menu, level))) << "level " << level;
      const auto writes = console.screen.TakeWrites();
      // The VGA's palette recolours the screen: nothing is drawn again.
      if (kind == ConsoleKind::VgaText) {
        EXPECT_TRUE(writes.empty()) << "level " << level;
      }
    }
  }
  // The VGA text console's bytes, shown by a framebuffer console, leave the
  // screen in the colours it was drawn in: the fault the repaint mends.
  Console vga(ConsoleKind::VgaText);
  ASSERT_TRUE(vga.Present(FrameOf(menu, 0)));
  ASSERT_TRUE(vga.Present(FrameOf(menu, 40)));
  EXPECT_NE(vga.screen.Mismatch(FrameOf(menu, 40), 0, 0, true), "");
}

TEST(LinuxConsole, APaletteChangeRedrawsOnlyTheCellsItTouches) {
  TextScreen screen;
  screen.Put(0, 3, "grey", 0x07);
  screen.Put(10, 5, "magenta on blue", 0x15);
  struct Case {
    const char* name;
    int colour;  // the text colour number whose DAC entry changes
    int row;     // the cells that may be drawn: row, columns first..last
    int first;
    int last;
    size_t atLeast;  // the glyphs that must be
  };
  const Case cases[] = {
      {"a colour no cell has", 12, 0, 0, -1, 0},
      {"the ink of one text", 5, 5, 10, 24, 13},
      {"the paper of one text", 1, 5, 10, 24, 13},
      {"the grey's", 7, 3, 0, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console console(ConsoleKind::Framebuffer);
    ASSERT_TRUE(console.Present(FrameOf(screen)));
    console.screen.TakeWrites();
    TextScreen changed = screen;
    changed.dac[static_cast<size_t>(c.colour)] = {40, 20, 10};
    EXPECT_TRUE(console.Present(FrameOf(changed)));
    const auto writes = console.screen.TakeWrites();
    EXPECT_GE(writes.size(), c.atLeast);
    for (const auto& write : writes)
      EXPECT_TRUE(write.row == c.row && write.column >= c.first && write.column <= c.last)
          << write.column << "," << write.row;
  }
}

// A frame's glyphs go out top down, left to right, with the cursor hidden;
// after the frame the cursor is as the frame has it.
::testing::AssertionResult DrawnInOrder(ConsoleScreen& screen, const Frame& frame) {
  const auto writes = screen.TakeWrites();
  for (size_t i = 0; i < writes.size(); ++i) {
    const auto& write = writes[i];
    if (!write.cursorHidden)
      return ::testing::AssertionFailure() << "the cursor shown at " << write.column << ","
                                           << write.row;
    if (i > 0 && std::pair(write.row, write.column) <=
                     std::pair(writes[i - 1].row, writes[i - 1].column))
      return ::testing::AssertionFailure()
             << write.column << "," << write.row << " after " << writes[i - 1].column << ","
             << writes[i - 1].row;
  }
  if (screen.CursorVisible() != frame.cursorVisible)
    return ::testing::AssertionFailure() << "the cursor's visibility after the frame";
  return ::testing::AssertionSuccess();
}

TEST(LinuxConsole, FramesAreDrawnRowByRowWithTheCursorHidden) {
  const std::vector<std::string> prose = testing::Prose(80, 5);
  const TextScreen menu = testing::MenuTextScreen();
  TextScreen shownMenu = menu;  // the start's menu has the cursor on
  shownMenu.cursorVisible = true;
  shownMenu.cursorColumn = 3;
  shownMenu.cursorRow = 20;
  std::vector<TextScreen> reading = {shownMenu, menu};
  const TextScreen viewer = testing::ViewerTextScreen(prose, 0);
  for (int k = 0; k <= 25; ++k) reading.push_back(testing::WipeStep(menu, viewer, true, k));
  for (int top : {1, 2, 18, 34, 33}) reading.push_back(testing::ViewerTextScreen(prose, top));
  const TextScreen last = reading.back();
  for (int k = 0; k <= 25; ++k) reading.push_back(testing::WipeStep(last, menu, false, k));
  for (ConsoleKind kind : Kinds) {
    SCOPED_TRACE(ConsoleKindName(kind));
    Console console(kind);
    for (size_t i = 0; i < reading.size(); ++i) {
      const Frame frame = FrameOf(reading[i]);
      EXPECT_TRUE(console.Present(frame)) << "frame " << i;
      EXPECT_TRUE(DrawnInOrder(console.screen, frame)) << "frame " << i;
    }
  }
}

TEST(LinuxConsole, TheProfileTakesItsKind) {
  const struct {
    ConsoleKind kind;
    bool repaint;
  } cases[] = {{ConsoleKind::VgaText, false},
               {ConsoleKind::Framebuffer, true},
               {ConsoleKind::Unknown, true}};
  for (const auto& c : cases) {
    const TerminalProfile profile = ConsoleProfile(c.kind);
    EXPECT_TRUE(profile.linuxConsole);
    EXPECT_TRUE(profile.brightInkIsBold);
    EXPECT_EQ(profile.repaintAfterPalette, c.repaint) << ConsoleKindName(c.kind);
    EXPECT_NE(profile.reason.find(ConsoleKindName(c.kind)), std::string::npos) << profile.reason;
  }
  // Elsewhere the kind changes nothing, and 90-97 are colours alone.
  TerminalProfile xterm;
  ApplyConsoleKind(xterm, ConsoleKind::Framebuffer);
  EXPECT_FALSE(xterm.repaintAfterPalette);
  EXPECT_FALSE(xterm.brightInkIsBold);
}

TEST(LinuxConsole, ItsKindFromTheDriversTheKernelNames) {
  const struct {
    const char* name;
    std::vector<ConsoleDriver> drivers;
    bool framebufferDevice;
    ConsoleKind want;
  } cases[] = {
      {"vgacon", {{"(S) VGA+", true}}, false, ConsoleKind::VgaText},
      {"vgacon beside an fb device fbcon has not taken",
       {{"(S) VGA+", true}},
       true,
       ConsoleKind::VgaText},
      {"fbcon over the dummy",
       {{"(S) dummy device", false}, {"(M) frame buffer device", true}},
       true,
       ConsoleKind::Framebuffer},
      {"fbcon, vgacon unbound",
       {{"(S) VGA+", false}, {"(M) frame buffer device", true}},
       true,
       ConsoleKind::Framebuffer},
      {"the dummy alone", {{"(S) dummy device", true}}, false, ConsoleKind::Unknown},
      {"no drivers, an fb device", {}, true, ConsoleKind::Framebuffer},
      {"nothing", {}, false, ConsoleKind::Unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConsoleKindOf(c.drivers, c.framebufferDevice), c.want) << c.name;
}

TEST(LinuxConsole, ItsKindReadFromSysfs) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("qm-sysfs-" + std::to_string(getpid()));
  const auto write = [&root](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  };
  EXPECT_EQ(ConsoleKindUnder(root.string()), ConsoleKind::Unknown);
  write("class/vtconsole/vtcon0/name", "(S) dummy device\n");
  write("class/vtconsole/vtcon0/bind", "0\n");
  write("class/vtconsole/vtcon1/name", "(S) VGA+\n");
  write("class/vtconsole/vtcon1/bind", "1\n");
  EXPECT_EQ(ConsoleKindUnder(root.string()), ConsoleKind::VgaText);
  write("class/vtconsole/vtcon1/bind", "0\n");
  // A last line without its newline reads the same.
  write("class/vtconsole/vtcon2/name", "(M) frame buffer device");
  write("class/vtconsole/vtcon2/bind", "1");
  EXPECT_EQ(ConsoleKindUnder(root.string()), ConsoleKind::Framebuffer);
  fs::remove_all(root);
  // Not a virtual console (a pipe): nothing is read.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_EQ(ReadConsoleKind(pipeFds[1]), ConsoleKind::Unknown);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(LinuxConsole, AFontWithoutTheBlocksIsToldWhichToLoad) {
  const auto all = [](char32_t) { return true; };
  EXPECT_EQ(MissingBlocksNotice(all), "");
  for (char32_t missing : std::u32string(U"░▒▓█▄▌▐▀")) {
    const std::string notice =
        MissingBlocksNotice([missing](char32_t c) { return c != missing; });
    EXPECT_NE(notice.find("setfont FullGreek-VGA16"), std::string::npos);
    EXPECT_TRUE(notice.ends_with("\r\n"));
    for (char c : notice) EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n');
  }
  // Other glyphs have fair substitutes: no notice for them.
  EXPECT_EQ(MissingBlocksNotice([](char32_t c) { return c != U'Θ' && c != U'φ'; }), "");
}

}  // namespace
}  // namespace qm
