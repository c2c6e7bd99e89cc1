// The profile as a table of cases: what the terminal answered, its name,
// COLORTERM, terminfo (written out by hand, so the table holds on any
// machine) and tmux's client, against the profile chosen. Then the same
// choice from the real Debian terminfo entries of ncurses-base.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "terminal/profile/profile_choice.hpp"

namespace qm {
namespace {

// ---- terminfo entries, as infocmp shows them ----

TerminfoFacts Xterm256() {
  TerminfoFacts f;
  f.found = true;
  f.colours = 256;
  f.backgroundColourErase = f.scrollForward = f.scrollReverse = true;
  f.insertLine = f.deleteLine = f.alternateScreen = true;
  f.canChangeColours = f.initialiseColour = f.initialiseColourOsc4 = true;
  return f;
}
TerminfoFacts Xterm8() {
  TerminfoFacts f = Xterm256();
  f.colours = 8;
  f.canChangeColours = f.initialiseColour = f.initialiseColourOsc4 = false;
  return f;
}
TerminfoFacts XtermDirect() {
  TerminfoFacts f = Xterm8();
  f.colours = 0x1000000;
  f.rgb = true;
  return f;
}
TerminfoFacts Linux() {
  TerminfoFacts f;
  f.found = true;
  f.colours = 8;
  f.backgroundColourErase = f.insertLine = f.deleteLine = true;
  f.canChangeColours = f.initialiseColour = true;  // ESC ] P, not OSC 4
  return f;
}
TerminfoFacts Screen(int colours) {
  TerminfoFacts f;
  f.found = true;
  f.colours = colours;
  f.scrollForward = f.scrollReverse = f.insertLine = f.deleteLine = f.alternateScreen = true;
  return f;
}

// ---- what terminals answer ----

TerminalAnswers Da1(std::vector<unsigned> params) {
  TerminalAnswers a;
  a.da1Seen = true;
  a.da1Params = std::move(params);
  return a;
}
TerminalAnswers XtermAnswers() {
  TerminalAnswers a = Da1({64, 1, 2, 6, 9, 15, 16, 17, 18, 21, 22, 28});
  a.version = "XTerm(379)";
  a.da2Type = 41;
  a.syncMode = 0;
  a.sgrReadBackSeen = a.sgrReadBackDirect = true;
  return a;
}
TerminalAnswers KittyAnswers() {
  TerminalAnswers a = Da1({62, 0});
  a.version = "kitty(0.26.5)";
  a.da2Type = 1;
  a.syncMode = 2;
  a.sgrReadBackSeen = a.sgrReadBackDirect = true;
  a.capabilities = {{"RGB", ""}, {"Tc", ""}, {"colors", "256"}};
  a.kittyFlags = 0;
  return a;
}
TerminalAnswers TmuxAnswers() {
  TerminalAnswers a = Da1({1, 2});
  a.version = "tmux 3.3a";
  a.da2Type = 84;
  return a;
}
TerminalAnswers ScreenAnswers() {
  TerminalAnswers a = Da1({1, 2});
  a.da2Type = 83;
  return a;
}
TerminalAnswers ReadBackLost() {
  TerminalAnswers a = Da1({62, 22});
  a.sgrReadBackSeen = true;
  return a;
}

TerminalEnvironment Env(std::string term, std::string colourTerm, TerminfoFacts terminfo) {
  TerminalEnvironment e;
  e.term = std::move(term);
  e.colourTerm = std::move(colourTerm);
  e.terminfo = terminfo;
  return e;
}
TerminalEnvironment InScreen(TerminalEnvironment e) {
  e.inScreen = true;
  return e;
}
TerminalEnvironment InTmux(std::optional<TmuxClient> client, TerminfoFacts clientTerminfo) {
  TerminalEnvironment e = Env("tmux-256color", "truecolor", Screen(256));
  e.inTmux = true;
  e.tmuxClient = std::move(client);
  e.tmuxClientTerminfo = clientTerminfo;
  return e;
}

// ---- the profiles expected ----

using M = ColourMode;
using S = ScrollMethod;

struct Want {
  ColourMode mode;
  PaletteSetter setter = PaletteSetter::None;
  ScrollMethod scroll = S::LineFeed;
  bool alternate = false;
  bool bce = false;
  bool sync = false;
  bool bright = false;
  bool kitty = false;
  bool console = false;
};

std::string Describe(const TerminalProfile& p) {
  const char* modes[] = {"Direct", "Palette", "Indexed256", "Basic16"};
  const char* setters[] = {"-", "LinuxConsole", "Osc4"};
  const char* scrolls[] = {"SU/SD", "LF/RI", "IL/DL"};
  std::string text = modes[static_cast<int>(p.colourMode)];
  text += std::string(" setter=") + setters[static_cast<int>(p.paletteSetter)];
  text += std::string(" scroll=") + scrolls[static_cast<int>(p.scrollMethod)];
  auto flag = [&](const char* name, bool on) {
    if (on) text += std::string(" ") + name;
  };
  flag("alternate", p.alternateScreen);
  flag("bce", p.backgroundColourErase);
  flag("sync", p.synchronizedOutput);
  flag("bright", p.brightBackground);
  flag("kitty", p.kittyKeyboard);
  flag("linux", p.linuxConsole);
  return text;
}

std::string Describe(const Want& w) {
  TerminalProfile p;
  p.colourMode = w.mode;
  p.paletteSetter = w.setter;
  p.scrollMethod = w.scroll;
  p.alternateScreen = w.alternate;
  p.backgroundColourErase = w.bce;
  p.synchronizedOutput = w.sync;
  p.brightBackground = w.bright;
  p.kittyKeyboard = w.kitty;
  p.linuxConsole = w.console;
  return Describe(p);
}

struct Case {
  std::string name;
  TerminalAnswers answers;
  TerminalEnvironment environment;
  Want want;
};

void ExpectProfiles(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalProfile got = ChooseProfile(c.answers, c.environment);
    EXPECT_EQ(Describe(got), Describe(c.want)) << "reason: " << got.reason;
    EXPECT_FALSE(got.reason.empty());
    for (char ch : got.reason) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << got.reason;
  }
}

const TerminalAnswers Nothing;
const TmuxClient RgbClient{"xterm-256color", {"256", "RGB", "title"}};
const TmuxClient EightColourClient{"xterm", {"title"}};

TEST(ChooseProfile, FromNothingIsTheSafeDefault) {
  const TerminalProfile safe = ChooseProfile(Nothing, TerminalEnvironment{});
  EXPECT_EQ(Describe(safe), Describe(TerminalProfile{}));
  ExpectProfiles({
      {"answers nothing, no TERM", Nothing, Env("", "", {}), {M::Basic16}},
      {"answers only DA1, no TERM", Da1({62}), Env("", "", {}), {M::Basic16}},
      {"a TERM terminfo does not know", Da1({62}), Env("vt999", "", {}), {M::Basic16}},
      {"a TERM with a control byte", Nothing, Env("xterm\033[2J", "", {}), {M::Basic16}},
  });
}

TEST(ChooseProfile, NamesWhenNothingIsAnswered) {
  ExpectProfiles({
      {"xterm-256color without COLORTERM: its name alone sets no palette",
       Nothing,
       Env("xterm-256color", "", Xterm256()),
       {M::Indexed256, PaletteSetter::None, S::ScrollUpDown, true, true, false, true}},
      {"xterm-256color with COLORTERM=truecolor",
       Nothing,
       Env("xterm-256color", "truecolor", Xterm256()),
       {M::Direct, PaletteSetter::None, S::ScrollUpDown, true, true, false, true}},
      {"COLORTERM=24bit, terminfo absent",
       Nothing,
       Env("xterm-256color", "24bit", {}),
       {M::Direct, PaletteSetter::None, S::LineFeed, false, false, false, true}},
      {"xterm-256color, terminfo absent",
       Nothing,
       Env("xterm-256color", "", {}),
       {M::Indexed256, PaletteSetter::None, S::LineFeed, false, false, false, true}},
      {"xterm-direct",
       Nothing,
       Env("xterm-direct", "", XtermDirect()),
       {M::Direct, PaletteSetter::None, S::ScrollUpDown, true, true, false, true}},
      {"OSC 4 on 16 colours is not enough",
       Nothing,
       [] {
         TerminfoFacts f = Xterm256();
         f.colours = 16;
         return Env("xterm-16color", "", f);
       }(),
       {M::Basic16, PaletteSetter::None, S::ScrollUpDown, true, true, false, true}},
      {"answers only DA1, TERM=xterm",
       Da1({62, 22}),
       Env("xterm", "", Xterm8()),
       {M::Basic16, PaletteSetter::None, S::ScrollUpDown, true, true}},
  });
}

TEST(ChooseProfile, AnswersBeatNames) {
  ExpectProfiles({
      {"xterm answering, xterm-256color without COLORTERM",
       XtermAnswers(),
       Env("xterm-256color", "", Xterm256()),
       {M::Direct, PaletteSetter::None, S::ScrollUpDown, true, true, false, true}},
      {"kitty answering everything, not in terminfo",
       KittyAnswers(),
       Env("xterm-kitty", "", {}),
       {M::Direct, PaletteSetter::None, S::ScrollUpDown, true, false, true, true, true}},
      {"a read-back that lost the colour outweighs COLORTERM",
       ReadBackLost(),
       Env("xterm-256color", "truecolor", Xterm256()),
       {M::Indexed256, PaletteSetter::None, S::ScrollUpDown, true, true, false, true}},
      {"256 colours, initc answered: OSC 4",
       [] {
         TerminalAnswers a = ReadBackLost();
         a.capabilities = {{"initc", "\\E]4;%p1%d;rgb:%p2%x/%p3%x/%p4%x\\E\\\\"}};
         return a;
       }(),
       Env("xterm-256color", "", Xterm256()),
       {M::Palette, PaletteSetter::Osc4, S::ScrollUpDown, true, true, false, true}},
      {"XTGETTCAP Tc alone",
       [] {
         TerminalAnswers a = Da1({62});
         a.capabilities = {{"Tc", ""}};
         return a;
       }(),
       Env("", "", {}),
       {M::Direct, PaletteSetter::None, S::LineFeed, false, false, false, true}},
      {"a VT420's DA2 brings SU/SD",
       [] {
         TerminalAnswers a = Da1({64});
         a.da2Type = 41;
         return a;
       }(),
       Env("", "", {}),
       {M::Basic16, PaletteSetter::None, S::ScrollUpDown}},
      {"TMUX inherited, but another terminal answers",
       XtermAnswers(),
       [] {
         TerminalEnvironment e = Env("xterm-256color", "", Xterm256());
         e.inTmux = true;
         return e;
       }(),
       {M::Direct, PaletteSetter::None, S::ScrollUpDown, true, true, false, true}},
  });
}

TEST(ChooseProfile, SynchronizedOutputOnlyWhenDecrpmSaysSetOrReset) {
  for (unsigned mode : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("DECRPM 2026;" + std::to_string(mode));
    TerminalAnswers a = Da1({62});
    a.syncMode = mode;
    EXPECT_EQ(ChooseProfile(a, Env("", "", {})).synchronizedOutput, mode == 1 || mode == 2);
  }
}

TEST(ChooseProfile, TheLinuxConsole) {
  const Want console{
      M::Palette, PaletteSetter::LinuxConsole, S::LineFeed, false, true, false, false, false, true};
  ExpectProfiles({
      {"TERM=linux answering ?6c", Da1({6}), Env("linux", "", Linux()), console},
      {"TERM=linux answering nothing", Nothing, Env("linux", "", Linux()), console},
      {"TERM=linux, terminfo absent",
       Da1({6}),
       Env("linux", "", {}),
       {M::Palette, PaletteSetter::LinuxConsole, S::LineFeed, false, false, false, false, false,
        true}},
      {"linux-like TERM answering ?6c", Da1({6}), Env("linux-16color", "", Linux()), console},
      {"linux-like TERM not answering",
       Nothing,
       Env("linux-16color", "", Linux()),
       {M::Basic16, PaletteSetter::None, S::LineFeed, false, true}},
      {"TERM=linux, but xterm answers",
       XtermAnswers(),
       Env("linux", "", Linux()),
       {M::Direct, PaletteSetter::None, S::ScrollUpDown, true, true, false, true}},
  });
}

TEST(ChooseProfile, GnuScreenIsNeverDirect) {
  const Want eight{M::Basic16, PaletteSetter::None, S::ScrollUpDown};
  const Want twoFiftySix{M::Indexed256, PaletteSetter::None, S::ScrollUpDown, false, false, false,
                         true};
  ExpectProfiles({
      {"TERM=screen, COLORTERM=truecolor inherited", ScreenAnswers(),
       InScreen(Env("screen", "truecolor", Screen(8))), eight},
      {"TERM=screen-256color, COLORTERM=truecolor inherited", ScreenAnswers(),
       InScreen(Env("screen-256color", "truecolor", Screen(256))), twoFiftySix},
      {"STY alone tells, with nothing answered", Nothing,
       InScreen(Env("screen-256color", "truecolor", Screen(256))), twoFiftySix},
      {"DA2 83 alone tells", ScreenAnswers(), Env("screen", "truecolor", Screen(8)), eight},
      {"a 256color name terminfo lacks",
       ScreenAnswers(),
       InScreen(Env("screen.xterm-256color", "truecolor", {})),
       {M::Indexed256, PaletteSetter::None, S::LineFeed, false, false, false, true}},
  });
}

TEST(ChooseProfile, TmuxDrawsForItsClient) {
  const Want tmux{M::Indexed256, PaletteSetter::None, S::ScrollUpDown, true, false, false, true};
  ExpectProfiles({
      {"client xterm-256color with RGB",
       TmuxAnswers(),
       InTmux(RgbClient, Xterm256()),
       {M::Direct, PaletteSetter::None, S::ScrollUpDown, true, false, false, true}},
      {"client xterm, 8 colours",
       TmuxAnswers(),
       InTmux(EightColourClient, Xterm8()),
       {M::Basic16, PaletteSetter::None, S::ScrollUpDown, true}},
      {"client xterm-256color without RGB", TmuxAnswers(),
       InTmux(TmuxClient{"xterm-256color", {"256"}}, Xterm256()), tmux},
      {"client not in terminfo", TmuxAnswers(), InTmux(TmuxClient{"wezterm", {}}, {}), tmux},
      {"the tmux query failed", TmuxAnswers(), InTmux(std::nullopt, {}), tmux},
      {"TMUX alone tells, with nothing answered", Nothing, InTmux(std::nullopt, {}), tmux},
      {"DA2 84 alone tells", TmuxAnswers(), Env("screen", "", Screen(8)), tmux},
  });
}

TEST(StringQueriesAreSafe, NotOnTheLinuxConsoleNorInGnuScreen) {
  EXPECT_TRUE(StringQueriesAreSafe(Env("xterm-256color", "", {})));
  EXPECT_FALSE(StringQueriesAreSafe(Env("linux", "", {})));
  EXPECT_FALSE(StringQueriesAreSafe(InScreen(Env("screen", "", {}))));
  EXPECT_TRUE(StringQueriesAreSafe(InTmux(std::nullopt, {})));
}

// ---- the real database: all of these are in ncurses-base ----

TEST(LookupTerminfo, ReadsTheRealEntries) {
  struct Entry {
    const char* name;
    int colours;
    bool bce, suSd, smcup, osc4;
  };
  // name, colours, bce, SU/SD (indn and rin), smcup, OSC 4 initc with ccc
  const Entry entries[] = {
      {"xterm-256color", 256, true, true, true, true},
      {"xterm", 8, true, true, true, false},
      {"linux", 8, true, false, false, false},
      {"screen", 8, false, true, true, false},
      {"screen-256color", 256, false, true, true, false},
      {"tmux-256color", 256, false, true, true, false},
  };
  // 32-bit numbers and RGB among the extended capabilities (ncurses-term).
  const TerminfoFacts direct = LookupTerminfo("xterm-direct");
  EXPECT_TRUE(direct.found && direct.rgb);
  EXPECT_EQ(direct.colours, 0x1000000);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    const TerminfoFacts f = LookupTerminfo(e.name);
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.colours, e.colours);
    EXPECT_FALSE(f.rgb);
    EXPECT_EQ(f.backgroundColourErase, e.bce);
    EXPECT_EQ(f.scrollForward && f.scrollReverse, e.suSd);
    EXPECT_EQ(f.alternateScreen, e.smcup);
    EXPECT_EQ(f.canChangeColours && f.initialiseColourOsc4, e.osc4);
    EXPECT_TRUE(f.insertLine && f.deleteLine);
  }
  const TerminfoFacts console = LookupTerminfo("linux");
  EXPECT_TRUE(console.canChangeColours && console.initialiseColour) << "ESC ] P";
}

TEST(LookupTerminfo, UnknownOrUnsafeNamesAreNotFoundAndNothingIsPrinted) {
  std::fflush(stderr);
  std::fflush(stdout);
  for (const char* name : {"no-such-terminal-qm", "", "../../etc/passwd", "/bin/sh", "x y"}) {
    SCOPED_TRACE(name);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(LookupTerminfo(name).found);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

std::string EntryBytes(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Every cut and every overwritten count of a real entry, read under the
// sanitizers: nothing is read outside the bytes, and what cannot be an
// entry is none.
TEST(ParseTerminfo, ACorruptEntryIsReadWithinItsBytes) {
  const std::string xterm = EntryBytes("/lib/terminfo/x/xterm-256color");
  ASSERT_GT(xterm.size(), 100u);
  EXPECT_TRUE(ParseTerminfo(xterm).found);
  for (size_t size = 0; size < xterm.size(); ++size) {
    const TerminfoFacts cut = ParseTerminfo(std::string_view(xterm).substr(0, size));
    if (cut.found) {
      EXPECT_EQ(cut.colours, 256) << "cut at " << size;
    }
  }
  for (size_t at = 0; at < 12; at += 2)
    for (const uint16_t value : {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE}) {
      std::string bad = xterm;
      bad[at] = static_cast<char>(value & 0xFF);
      bad[at + 1] = static_cast<char>(value >> 8);
      ParseTerminfo(bad);  // what it finds is not the point: reading within is
    }
  // Every short after the numbers made huge: an offset past the table, an
  // extended count past the file.
  for (size_t at = 12 + 0x25 + 0x26 + 1; at + 1 < xterm.size(); at += 2)
    for (const char* value : {"\xF0\x7F", "\xFD\xFF"}) {  // 32752, -3
      std::string bad = xterm;
      bad[at] = value[0];
      bad[at + 1] = value[1];
      const TerminfoFacts f = ParseTerminfo(bad);
      EXPECT_TRUE(f.found) << "a bad short at " << at << " costs at most that capability";
    }
  EXPECT_FALSE(ParseTerminfo("").found);
  EXPECT_FALSE(ParseTerminfo(std::string(4096, '\xFF')).found);
}

TEST(LookupTerminfo, ACorruptEntryNamedByTerminfoIsReadSilently) {
  const std::string dir = ::testing::TempDir() + "qm-corrupt-terminfo";
  std::filesystem::create_directories(dir + "/x");
  std::string entry = EntryBytes("/lib/terminfo/x/xterm-256color");
  entry[8] = '\xFF';  // the string count: far past the file
  entry[9] = '\x7F';
  std::ofstream(dir + "/x/xterm-corrupt", std::ios::binary) << entry;
  setenv("TERMINFO", dir.c_str(), 1);
  std::fflush(stderr);
  ::testing::internal::CaptureStderr();
  const TerminfoFacts f = LookupTerminfo("xterm-corrupt");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(f.found);
  EXPECT_TRUE(LookupTerminfo("xterm-256color").found) << "the system's entries after TERMINFO's";
  unsetenv("TERMINFO");
  std::filesystem::remove_all(dir);
}

TEST(ChooseProfile, FromTheRealEntries) {
  auto real = [](const char* term, const char* colourTerm) {
    return Env(term, colourTerm, LookupTerminfo(term));
  };
  ExpectProfiles({
      {"xterm-256color",
       Nothing,
       real("xterm-256color", ""),
       {M::Indexed256, PaletteSetter::None, S::ScrollUpDown, true, true, false, true}},
      {"linux",
       Da1({6}),
       real("linux", ""),
       {M::Palette, PaletteSetter::LinuxConsole, S::LineFeed, false, true, false, false, false,
        true}},
      {"screen with COLORTERM=truecolor",
       Nothing,
       InScreen(real("screen", "truecolor")),
       {M::Basic16, PaletteSetter::None, S::ScrollUpDown}},
      {"screen-256color",
       Nothing,
       InScreen(real("screen-256color", "truecolor")),
       {M::Indexed256, PaletteSetter::None, S::ScrollUpDown, false, false, false, true}},
  });
}

}  // namespace
}  // namespace qm
