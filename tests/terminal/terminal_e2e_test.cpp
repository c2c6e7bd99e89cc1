// End to end in a real pseudo-terminal, decoded by libvterm: what the user's
// terminal shows must be what the emulated screen held, glyph and colour.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pc/cp437.hpp"
#include "tests/support/command_output.hpp"
#include "tests/terminal/pty_session.hpp"
#include "tests/terminal/screen_compare.hpp"

namespace qm {
namespace {

using testing::BackOf;
using testing::Colour;
using testing::ForeOf;
using testing::KeysProbeReady;
using testing::MenuShown;
using testing::Mismatch;
using testing::PtySession;
using testing::ScreenCell;

std::string GlyphPageMismatch(const PtySession& pty, int page) {
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      uint8_t code = 0, attr = 0;
      if (row < 16 && column < 64) {
        code = static_cast<uint8_t>((page % 4) * 64 + column);
        attr = static_cast<uint8_t>(row | (page / 4) << 4);
      }
      const std::string m = Mismatch(pty, column, row, code, attr);
      if (!m.empty()) return m;
    }
  return "";
}

TEST(TerminalEndToEnd, AllCodesInAllColourPairsThenAFadeOutAndIn) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"glyphs"}));
  uint64_t before = 0;
  std::string figures;
  for (int page = 0; page < 32; ++page) {
    const bool shown = pty.WaitFor([&] { return GlyphPageMismatch(pty, page).empty(); });
    ASSERT_TRUE(shown) << "page " << page << ": " << GlyphPageMismatch(pty, page);
    figures.append(" ").append(std::to_string(pty.BytesRead() - before));
    before = pty.BytesRead();
    pty.Send("x");
  }
  std::printf("bytes per glyph page:%s\n", figures.c_str());
  auto allBlack = [&] {
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < 80; ++column) {
        const ScreenCell cell = pty.Cell(column, row);
        if (BackOf(cell) != Colour(0) ||
            (cell.glyph != U' ' && cell.glyph != U'\u00a0' && ForeOf(cell) != Colour(0)))
          return false;
      }
    return true;
  };
  ASSERT_TRUE(pty.WaitFor(allBlack)) << "faded out to black";
  std::printf("bytes for the fade out: %llu\n",
              static_cast<unsigned long long>(pty.BytesRead() - before));
  pty.Send("x");
  ASSERT_TRUE(pty.WaitFor([&] { return GlyphPageMismatch(pty, 31).empty(); }))
      << "faded back in: " << GlyphPageMismatch(pty, 31);
  pty.Send("x");
  EXPECT_EQ(pty.WaitExit(), 0);
}

// The codes the keys probe has echoed so far, as it wrote them.
std::string Echoed(const PtySession& pty) {
  std::string text;
  for (int row = 1; row < pty.Rows(); ++row) text += pty.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct KeyCase {
  const char* name;
  const char* bytes;
  const char* codes;
};

TEST(TerminalEndToEnd, KeysReachTheProgramAsDosCodes) {
  const KeyCase cases[] = {
      {"letter", "a", "97"},
      {"Enter", "\r", "13"},
      {"Tab", "\t", "9"},
      {"Backspace", "\x7f", "8"},
      {"Ctrl-Z", "\x1a", "26"},
      {"Ctrl-O", "\x0f", "15"},
      {"CP437 letter", "\xc3\xa9", "130"},
      {"Up CSI", "\x1b[A", "0 72"},
      {"Up SS3", "\x1bOA", "0 72"},
      {"Down", "\x1b[B", "0 80"},
      {"Home CSI H", "\x1b[H", "0 71"},
      {"Home 1~", "\x1b[1~", "0 71"},
      {"End 4~", "\x1b[4~", "0 79"},
      {"End SS3", "\x1bOF", "0 79"},
      {"PgUp", "\x1b[5~", "0 73"},
      {"PgDn", "\x1b[6~", "0 81"},
      {"Shift-Tab", "\x1b[Z", "0 15"},
      {"Ctrl-Left", "\x1b[1;5D", "0 115"},
      {"F1 SS3", "\x1bOP", "0 59"},
      {"F5", "\x1b[15~", "0 63"},
      {"F12", "\x1b[24~", "0 134"},
      {"Alt-x", "\x1bx", "0 45"},
      {"Esc alone", "\x1b", "27"},
  };
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"keys"}));
  ASSERT_TRUE(pty.WaitFor([&] { return KeysProbeReady(pty); }));
  std::string expected;
  for (const auto& c : cases) {
    pty.Send(c.bytes);
    expected += std::string(expected.empty() ? "" : " ") + c.codes;
    EXPECT_TRUE(
        pty.WaitFor([&] { return Echoed(pty) == expected; }, std::chrono::milliseconds(2000)))
        << c.name << ": the screen shows \"" << Echoed(pty) << "\"";
  }
  pty.Send("\x03");
  EXPECT_EQ(pty.WaitExit(), 255) << "Ctrl-C is Ctrl-Break";
  EXPECT_FALSE(pty.AltScreen());
}

struct termios ReferenceTermios() {
  int master = -1, slave = -1;
  struct termios t {};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &t);
    close(slave);
    close(master);
  }
  return t;
}

void ExpectSameTermios(const struct termios& a, const struct termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(a.c_cc[i], b.c_cc[i]) << "c_cc[" << i << "]";
}

TEST(TerminalEndToEnd, TheReaderLeavesItsCreditsOnTheMainScreen) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }));
  pty.Send("\x1b");
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_FALSE(pty.AltScreen());
  EXPECT_TRUE(pty.CursorVisible());
  EXPECT_EQ(pty.RowText(0).substr(0, 28), "\u03c6 Quillmoor Text Reader 1.o");
  EXPECT_EQ(pty.RowText(2).substr(0, 19), "\u25a0 Coding: Velrand");
  EXPECT_EQ(ForeOf(pty.Cell(0, 0)), Colour(5));
  EXPECT_EQ(ForeOf(pty.Cell(2, 0)), Colour(3));
  EXPECT_EQ(ForeOf(pty.Cell(0, 2)), Colour(1));
  EXPECT_EQ(ForeOf(pty.Cell(2, 2)), Colour(9));
  EXPECT_TRUE(pty.Cell(2, 0).defaultBack) << "the start-up background is the terminal's own";
  int column = -1, row = -1;
  pty.Cursor(column, row);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 0);
  ExpectSameTermios(pty.SlaveTermios(), ReferenceTermios());
}

TEST(TerminalEndToEnd, SigtermIsCtrlBreak) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"keys"}));
  ASSERT_TRUE(pty.WaitFor([&] { return KeysProbeReady(pty); }));
  pty.Signal(SIGTERM);
  EXPECT_EQ(pty.WaitExit(), 255);
  EXPECT_FALSE(pty.AltScreen());
}

TEST(TerminalEndToEnd, StopFromOutsideGivesTheTerminalBackAndContinueRepaints) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.StartAsJob(QM_PROBE_PATH, {"keys"}));
  ASSERT_TRUE(pty.WaitFor([&] { return KeysProbeReady(pty); }));
  pty.Send("q");
  ASSERT_TRUE(pty.WaitFor([&] { return Echoed(pty) == "113"; }));
  // The second stop finds its handler back in place; a key typed while
  // stopped is still there after the continue.
  const char* const shownAfter[] = {"113", "113 115"};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("stop " + std::to_string(round + 1));
    pty.SignalForeground(SIGTSTP);
    EXPECT_TRUE(pty.WaitFor([&] { return !pty.AltScreen() && pty.CursorVisible(); }));
    EXPECT_TRUE(pty.WaitFor([&] { return pty.ForegroundStopped(); }));
    ExpectSameTermios(pty.SlaveTermios(), ReferenceTermios());
    if (round == 1) pty.Send("s");
    pty.SignalForeground(SIGCONT);
    EXPECT_TRUE(pty.WaitFor([&] { return pty.AltScreen() && Echoed(pty) == shownAfter[round]; }))
        << "repainted after SIGCONT: \"" << Echoed(pty) << "\"";
  }
  pty.Send("r");
  EXPECT_TRUE(pty.WaitFor([&] { return Echoed(pty) == "113 115 114"; }));
  pty.Send("\x03");
  EXPECT_EQ(pty.WaitExit(), 255);
}

TEST(TerminalEndToEnd, ASmallTerminalSaysWhatItNeedsUntilItGrows) {
  PtySession pty(60, 20);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"keys"}));
  const std::string message = "Quillmoor needs 80 x 24; this terminal is 60 x 20";
  ASSERT_TRUE(pty.WaitFor([&] { return pty.RowText(9).find(message) != std::string::npos; }))
      << pty.RowText(9);
  EXPECT_EQ(pty.RowText(9).find(message), 5u) << "in the middle of the row";
  pty.Resize(80, 25);
  EXPECT_TRUE(pty.WaitFor([&] { return KeysProbeReady(pty); }));
  pty.Send("\x03");
  EXPECT_EQ(pty.WaitExit(), 255);
}

TEST(TerminalEndToEnd, ALargeTerminalShowsTheScreenInItsMiddle) {
  PtySession pty(120, 40);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"keys"}));
  ASSERT_TRUE(pty.WaitFor([&] { return pty.RowText(7).substr(20, 5) == "keys:"; }));
  pty.Send("z");
  ASSERT_TRUE(pty.WaitFor([&] { return pty.RowText(8).substr(20, 3) == "122"; }));
  for (int row : {0, 6, 7, 32, 39})
    for (int column : {0, 19, 100, 119})
      EXPECT_EQ(BackOf(pty.Cell(column, row)), Colour(0)) << column << "," << row;
  pty.Send("\x03");
  EXPECT_EQ(pty.WaitExit(), 255);
}

TEST(TerminalEndToEnd, HeapExhaustedBeforeTheFirstScreenLeavesTheTerminalAlone) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"heapfail"}));
  EXPECT_EQ(pty.WaitExit(), 203);
  EXPECT_EQ(pty.Output().find("\x1b[?1049h"), std::string::npos) << "no alternate screen";
  EXPECT_EQ(pty.RowText(0).substr(0, 21), "Runtime error 203 at ");
  EXPECT_EQ(pty.RowText(0).substr(30, 1), ".");
}

// The terminal as the program leaves it: the modes it was given, the main
// screen, the cursor shown.
void ExpectTerminalGivenBack(const PtySession& pty) {
  EXPECT_FALSE(pty.AltScreen());
  EXPECT_TRUE(pty.CursorVisible());
  ExpectSameTermios(pty.SlaveTermios(), ReferenceTermios());
}

TEST(TerminalEndToEnd, AFaultRestoresTheTerminalReports216AndEndsByItsSignal) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"crash"}));
  EXPECT_EQ(pty.WaitExit(), 1000 + SIGSEGV);
  ExpectTerminalGivenBack(pty);
  EXPECT_EQ(pty.RowText(0).substr(0, 31), "Runtime error 216 at 0BEE:000F.")
      << "the address the kernel gave, as segment and offset";
}

// Sent by another process, even a fault's signal is no fault of ours: the
// terminal is given back, nothing is reported, and the parent sees the
// signal (and a core where one is due).
TEST(TerminalEndToEnd, EverySignalThatEndsTheProgramGivesTheTerminalBackFirst) {
  const int signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGILL,   SIGTRAP,
                         SIGBUS,  SIGSEGV, SIGFPE,  SIGABRT, SIGRTMIN, SIGRTMAX};
  for (int signo : signals) {
    SCOPED_TRACE(std::string("signal ") + std::to_string(signo) + " " + strsignal(signo));
    PtySession pty(80, 25);
    ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"keys"}));
    ASSERT_TRUE(pty.WaitFor([&] { return KeysProbeReady(pty) && pty.AltScreen(); }));
    pty.Signal(signo);
    EXPECT_EQ(pty.WaitExit(), 1000 + signo);
    ExpectTerminalGivenBack(pty);
    EXPECT_EQ(pty.Output().find("Runtime error"), std::string::npos);
  }
}

// The leave bytes are the profile's: on the Linux console, whose palette
// the reader sets, the palette goes back too.
TEST(TerminalEndToEnd, ASignalGivesTheLinuxConsoleItsPaletteBack) {
  PtySession pty(80, 25);
  pty.SetEnvironment({"TERM=linux", "COLORTERM"});
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"keys"}));
  ASSERT_TRUE(pty.WaitFor([&] { return KeysProbeReady(pty); }));
  const size_t before = pty.Output().size();
  pty.Signal(SIGUSR1);
  EXPECT_EQ(pty.WaitExit(), 1000 + SIGUSR1);
  const std::string after = pty.Output().substr(before);
  EXPECT_NE(after.find("\x1b]R"), std::string::npos) << "the console's own palette";
  EXPECT_NE(after.find("\x1b[?7h\x1b[?25h\x1b[H\x1b[2J"), std::string::npos)
      << "autowrap, the cursor and a clear main screen";
  ExpectSameTermios(pty.SlaveTermios(), ReferenceTermios());
}

// A session leader's group, as Start makes it, has no parent in the
// session: the kernel would not stop it, so nothing may be given back.
TEST(TerminalEndToEnd, AStopInAnOrphanedGroupLeavesTheTerminalTaken) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"keys"}));
  ASSERT_TRUE(pty.WaitFor([&] { return KeysProbeReady(pty) && pty.AltScreen(); }));
  const size_t before = pty.Output().size();
  pty.Signal(SIGTSTP);
  pty.Send("r");
  ASSERT_TRUE(pty.WaitFor([&] { return Echoed(pty) == "114"; })) << Echoed(pty);
  EXPECT_TRUE(pty.AltScreen());
  EXPECT_EQ(pty.Output().find("\x1b[?1049l", before), std::string::npos) << "no leave bytes";
  EXPECT_EQ(pty.SlaveTermios().c_lflag & (ICANON | ECHO), 0u) << "still raw";
  pty.Send("\x03");
  EXPECT_EQ(pty.WaitExit(), 255);
}

TEST(TerminalEndToEnd, AKeyTypedBeforeTheTerminalIsTakenArrives) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"typeahead"}));
  ASSERT_TRUE(pty.WaitFor([&] { return pty.RowText(0).substr(0, 10) == "type a key"; }));
  pty.Send("k");
  ASSERT_TRUE(pty.WaitFor([&] { return KeysProbeReady(pty); }));
  EXPECT_TRUE(pty.WaitFor([&] { return Echoed(pty) == "107"; })) << Echoed(pty);
  pty.Send("\x03");
  EXPECT_EQ(pty.WaitExit(), 255);
}

TEST(TerminalEndToEnd, ATerminalThatRefusesRawModeEndsTheProgramWithCode1) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"refused"}));
  EXPECT_EQ(pty.WaitExit(), 1);
  EXPECT_EQ(pty.RowText(0).substr(0, 46), "quillmoor: cannot put the terminal in raw mode");
  EXPECT_EQ(pty.Output().find("\x1b[?1049h"), std::string::npos) << "no screen taken";
}

TEST(TerminalEndToEnd, HangupEndsAtOnceWith129) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_PROBE_PATH, {"keys"}));
  ASSERT_TRUE(pty.WaitFor([&] { return KeysProbeReady(pty); }));
  pty.Signal(SIGHUP);
  EXPECT_EQ(pty.WaitExit(), 129);
  ExpectTerminalGivenBack(pty);
}

TEST(TerminalEndToEnd, NotATerminalIsRefused) {
  const std::string command = std::string(QM_READER_PATH) + " </dev/null >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const auto refused = testing::CommandOutput(std::string(QM_READER_PATH) + " </dev/null 2>&1");
  EXPECT_EQ(refused.output, "quillmoor: needs an interactive terminal\n");
}

TEST(TerminalEndToEnd, SmokeRunInsideTmux) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string socket = "quillmoor-test-" + std::to_string(getpid());
  const std::string tmux = "tmux -L " + socket + " -f /dev/null ";
  const std::string start =
      tmux + "new-session -d -x 80 -y 25 \"" + QM_READER_PATH + "; echo exit=\\$?; sleep 30\"";
  ASSERT_EQ(std::system(start.c_str()), 0);
  std::string pane;
  auto capture = [&] { pane = testing::CommandOutput(tmux + "capture-pane -p").output; };
  for (int attempt = 0; attempt < 100 && pane.find("[ QLM Magazine") == std::string::npos;
       ++attempt) {
    usleep(100000);
    capture();
  }
  EXPECT_NE(pane.find("\u2502    [ QLM Magazine Editors Note"), std::string::npos) << pane;
  std::system((tmux + "send-keys Escape").c_str());
  for (int attempt = 0; attempt < 100 && pane.find("exit=") == std::string::npos; ++attempt) {
    usleep(100000);
    capture();
  }
  std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
  EXPECT_NE(pane.find("\u03c6 Quillmoor Text Reader 1.o"), std::string::npos) << pane;
  EXPECT_NE(pane.find("\u25a0 Coding: Velrand"), std::string::npos) << pane;
  EXPECT_NE(pane.find("exit=0"), std::string::npos) << pane;
}

}  // namespace
}  // namespace qm
