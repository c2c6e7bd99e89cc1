// The reader's start and end as a shell sees them: nothing it asked is
// answered into the shell's input after the end, nothing it asked shows on
// the shell's screen, and whatever the terminal answers (or does not, or
// late) and however the reader is started (a tiny stack, signals blocked, a
// corrupt terminfo entry, a slow tmux, a bogus size), it starts at once and
// ends clean.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/terminal/article3_reading.hpp"
#include "tests/terminal/frame_match.hpp"
#include "tests/terminal/pty_session.hpp"
#include "tests/terminal/screen_compare.hpp"

namespace qm {
namespace {

using std::chrono::milliseconds;
using testing::FirstMismatch;
using testing::KeysProbeReady;
using testing::MenuShown;
using testing::PtySession;
using testing::ReadArticle3;
using testing::ReadingOfArticle3;
using testing::RunProgram;
using testing::RunRecord;

// The slow line's screens take their time, more so under the sanitizers.
constexpr milliseconds SlowLimit{30000};
constexpr char Credits[] = "\u03c6 Quillmoor Text Reader 1.o";

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

struct TerminalCase {
  const char* name;
  bool answering;
  bool statusAnswering;
  int answerDelayMs;  // both ways together
  uint64_t bytesPerSecond = 0;  // 0: as fast as it comes
};

// What the shell reads after the end is what the reader left owed: it must
// be nothing, on a fast terminal, behind a line of 30 ms each way (or 150:
// the last fade asks nothing, so the answers owed come back inside it), on one
// that answers no status report (st) and on one that answers nothing. The
// credits stand right under the shell's line and the cursor right under
// them, where the shell's report goes.
TEST(StartAndEnd, NothingReachesTheShellAfterTheEnd) {
  const RunRecord expected = RunProgram(ReadingOfArticle3);
  ASSERT_EQ(expected.exitCode, 0);
  const auto reads = expected.KeyReads();
  ASSERT_EQ(reads.size(), 15u);
  // name | answering | answers CSI 5 n | delay
  const TerminalCase cases[] = {
      {"a fast terminal", true, true, 0},
      {"30 ms each way", true, true, 60},
      {"150 ms each way, beyond the end's own wait", true, true, 300},
      {"no status report, as st", true, false, 0},
      {"no status report, 30 ms each way", true, false, 60},
      {"answering nothing but CSI 5 n", false, true, 0},
      {"a line of 9,600 B/s", true, true, 0, 9600},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession pty(80, 25);
    pty.SetAnswering(c.answering);
    pty.SetStatusAnswering(c.statusAnswering);
    pty.SetAnswerDelay(milliseconds(c.answerDelayMs));
    pty.SetReadRate(c.bytesPerSecond);
    ASSERT_TRUE(pty.Start(QM_STAND_IN_PATH, {QM_READER_PATH}));
    ReadArticle3(pty, reads, [&](const PresentedFrame& frame, const char* where) {
      EXPECT_TRUE(pty.WaitFor([&] { return FirstMismatch(pty, frame).empty(); }, SlowLimit))
          << where << ": " << FirstMismatch(pty, frame);
    });
    EXPECT_EQ(pty.WaitExit(SlowLimit), 0);
    EXPECT_EQ(pty.RowText(0).substr(0, 2), "$ ");
    EXPECT_EQ(pty.RowText(1).substr(0, 28), Credits);
    EXPECT_EQ(pty.RowText(3).substr(0, 19), "\u25a0 Coding: Velrand");
    EXPECT_EQ(pty.RowText(4).substr(0, 33), "after the end: 0 bytes \"\", exit 0") << pty.RowText(4);
  }
}

// st answers DA1 but never CSI 5 n: the output is paced by DA1 from the
// first frame, so the menu fades in at once instead of after a wait for
// an answer that never comes.
TEST(StartAndEnd, ATerminalThatAnswersNoStatusReportIsPacedByDa1) {
  PtySession pty(80, 25);
  pty.SetAnswering(true);
  pty.SetStatusAnswering(false);
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  EXPECT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }, milliseconds(2000)))
      << "the pacer waits on a status report";
  pty.Drain(300);
  EXPECT_GE(Count(pty.Output(), "\x1b[c"), 10u) << "a DA1 after each frame of the fade";
  EXPECT_EQ(Count(pty.Output(), "\x1b[5n"), 1u) << "asked once, at the start";
  pty.Send("\x1b");
  EXPECT_EQ(pty.WaitExit(), 0);
}

struct ScreenCase {
  const char* term;
  const char* taken;  // what takes the screen
};

// The kitty query (st takes CSI ? u for a cursor restore) and every device
// control string (a terminal that parses none prints it) go out only once
// the screen is the reader's, and the first frame's clear comes after them.
TEST(StartAndEnd, QueriesThatMayBeMisreadGoOutOnTheTakenScreen) {
  // TERM | the bytes that take the screen
  const ScreenCase cases[] = {
      {"xterm-256color", "\x1b[?1049h"},
      {"vt220", "\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J"},  // no alternate screen
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.term);
    PtySession pty(80, 25);
    pty.SetAnswering(true);
    pty.SetEnvironment({std::string("TERM=") + c.term});
    ASSERT_TRUE(pty.Start(QM_READER_PATH));
    ASSERT_TRUE(pty.WaitFor([&] { return pty.Cell(41, 5).glyph == U'['; })) << "the menu";
    const std::string& out = pty.Output();
    const size_t taken = out.find(c.taken);
    ASSERT_NE(taken, std::string::npos);
    const size_t kitty = out.find("\x1b[?u");
    const size_t firstString = out.find("\x1bP");
    const size_t lastString = out.rfind("\x1bP");
    ASSERT_NE(kitty, std::string::npos);
    ASSERT_NE(firstString, std::string::npos);
    EXPECT_GT(kitty, taken);
    EXPECT_GT(firstString, taken);
    EXPECT_NE(out.find("\x1b[2J", std::max(kitty, lastString)), std::string::npos)
        << "a clear after the queries";
    pty.Send("\x1b");
    EXPECT_EQ(pty.WaitExit(), 0);
  }
}

// Answers that take 400 ms to come (over ssh from far away) still settle the
// profile: the menu, drawn meanwhile in TERM's 256 colours, is drawn again
// in 24-bit colour, and the frames after are paced by the status report.
TEST(StartAndEnd, LateAnswersSettleTheProfileAndTheScreenIsDrawnAgain) {
  const RunRecord expected = RunProgram(ReadingOfArticle3);
  ASSERT_EQ(expected.exitCode, 0);
  const auto reads = expected.KeyReads();
  PtySession pty(80, 25);
  pty.SetAnswering(true);
  pty.SetAnswerDelay(milliseconds(400));
  pty.SetEnvironment({"TERM=xterm-256color", "COLORTERM"});
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  EXPECT_TRUE(pty.WaitFor([&] { return FirstMismatch(pty, *reads[0]).empty(); }))
      << "the menu in exact colours: " << FirstMismatch(pty, *reads[0]);
  pty.Send("\x1b[B\x1b[B\r");
  EXPECT_TRUE(pty.WaitFor([&] { return FirstMismatch(pty, *reads[6]).empty(); }));
  EXPECT_GE(Count(pty.Output(), "\x1b[5n"), 3u) << "frames paced by the status report";
  pty.Send("\x1b\x1b");
  EXPECT_EQ(pty.WaitExit(), 0);
}

// SIGTTIN and SIGTTOU (a read or a write from the background) stop the
// reader as SIGTSTP does: the terminal is given back first, and taken
// again at SIGCONT.
TEST(StartAndEnd, AStopFromTheBackgroundGivesTheTerminalBack) {
  for (const int signo : {SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(signo));
    PtySession pty(80, 25);
    ASSERT_TRUE(pty.StartAsJob(QM_PROBE_PATH, {"keys"}));
    ASSERT_TRUE(pty.WaitFor([&] { return KeysProbeReady(pty); }));
    pty.SignalForeground(signo);
    EXPECT_TRUE(pty.WaitFor([&] { return !pty.AltScreen() && pty.CursorVisible(); }));
    EXPECT_TRUE(pty.WaitFor([&] { return pty.ForegroundStopped(); }));
    EXPECT_TRUE(pty.SlaveTermios().c_lflag & ICANON) << "cooked again";
    pty.SignalForeground(SIGCONT);
    EXPECT_TRUE(pty.WaitFor([&] { return pty.AltScreen() && KeysProbeReady(pty); }));
    pty.Send("\x03");
    EXPECT_EQ(pty.WaitExit(), 255);
  }
}

// A terminal may report any size up to 65535 x 65535; the reader draws on
// (clamped, nothing overflows, nothing huge is allocated) and is whole again
// at a sane size.
TEST(StartAndEnd, AHugeReportedSizeIsSurvived) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }));
  for (const auto& [columns, rows] : {std::pair{46341, 46341}, std::pair{65535, 65535}}) {
    pty.ReportSize(columns, rows);
    pty.Drain(300);
  }
  pty.ReportSize(80, 25);
  EXPECT_TRUE(pty.WaitFor([&] { return MenuShown(pty); })) << "drawn again at 80 x 25";
  pty.Send("\x1b");
  EXPECT_EQ(pty.WaitExit(), 0);
}

// Typed or pasted, the glyphs of control codes are characters, never the
// controls: ← is no Esc (which would end the reader at the menu), ♪ no
// Enter, ○ no Tab.
TEST(StartAndEnd, TypedGlyphsOfControlCodesAreNoControlKeys) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }));
  pty.Send("\xe2\x86\x90\xe2\x99\xaa\xe2\x97\x8b\xe2\x8c\x82");  // ← ♪ ○ ⌂
  pty.Drain(400);
  EXPECT_TRUE(MenuShown(pty)) << "still at the menu's first row";
  pty.Send("\x1b");
  EXPECT_EQ(pty.WaitExit(), 0);
}

// TERMINFO naming a corrupt entry: nothing is printed on the screen and nothing
// is read past the entry (the sanitizer build would stop).
TEST(StartAndEnd, ACorruptTerminfoEntryIsHarmless) {
  const std::string dir = ::testing::TempDir() + "qm-corrupt-terminfo-e2e";
  std::filesystem::create_directories(dir + "/x");
  std::ifstream source("/lib/terminfo/x/xterm-256color", std::ios::binary);
  std::string entry(std::istreambuf_iterator<char>(source), {});
  ASSERT_GT(entry.size(), 12u);
  // Every string offset -3, an offset no entry holds (libtinfo prints
  // "corrupt data found" over the screen for it).
  auto header = [&](int i) {
    return static_cast<size_t>(static_cast<uint8_t>(entry[2 * i]) |
                               static_cast<uint8_t>(entry[2 * i + 1]) << 8);
  };
  const size_t numberSize = header(0) == 01036 ? 4 : 2;
  size_t strings = 12 + header(1) + header(2);
  strings += strings & 1;
  strings += header(3) * numberSize;
  for (size_t i = 0; i < header(4) && strings + 2 * i + 1 < entry.size(); ++i) {
    entry[strings + 2 * i] = '\xFD';
    entry[strings + 2 * i + 1] = '\xFF';
  }
  std::ofstream(dir + "/x/xterm-corrupt", std::ios::binary) << entry;
  PtySession pty(80, 25);
  pty.SetEnvironment({"TERM=xterm-corrupt", "TERMINFO=" + dir});
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return pty.Cell(41, 5).glyph == U'['; })) << "the menu";
  pty.Send("\x1b");
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_EQ(pty.Output().find("corrupt"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// The reader starts within 64 KB of stack.
TEST(StartAndEnd, ASmallStackIsEnough) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start("/bin/sh", {"-c", "ulimit -s 64 && exec \"$0\"", QM_READER_PATH}));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); })) << pty.RowText(0);
  pty.Send("\x1b");
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_EQ(pty.Output().find("Runtime error"), std::string::npos);
}

// Inside tmux the reader asks tmux which terminal its client is; a tmux
// that hangs, and whatever it started, are killed at the deadline, and it
// ran with SIGPIPE at its default, as any program expects.
TEST(StartAndEnd, ASlowTmuxAndAllItStartedAreGoneOnceTheMenuIsUp) {
  const std::string dir = ::testing::TempDir() + "qm-fake-tmux";
  std::filesystem::create_directories(dir);
  const std::string pids = dir + "/pids";
  std::filesystem::remove(pids);
  {
    std::ofstream script(dir + "/tmux");
    script << "#!/bin/sh\n"
           << "grep SigIgn /proc/self/status > '" << dir << "/ignored'\n"
           << "sleep 30 &\n"
           << "echo $$ $! > '" << pids << "'\n"
           << "sleep 30\n";
  }
  chmod((dir + "/tmux").c_str(), 0755);
  PtySession pty(80, 25);
  pty.SetEnvironment({"TMUX=/tmp/qm-no-such-tmux,1,0", "PATH=" + dir + ":/usr/bin:/bin"});
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }));
  std::ifstream pidFile(pids);
  long shell = 0, sleeper = 0;
  ASSERT_TRUE(pidFile >> shell >> sleeper) << "the fake tmux ran";
  auto gone = [](long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    return text.empty() || text.find(") Z") != std::string::npos;
  };
  EXPECT_TRUE(pty.WaitFor([&] { return gone(shell) && gone(sleeper); }, milliseconds(1000)))
      << "tmux " << shell << " and its child " << sleeper;
  std::ifstream ignored(dir + "/ignored");
  std::string line;
  std::getline(ignored, line);
  const unsigned long mask = std::strtoul(line.substr(line.find(':') + 1).c_str(), nullptr, 16);
  EXPECT_EQ(mask & (1ul << (SIGPIPE - 1)), 0u) << line;
  pty.Send("\x1b");
  EXPECT_EQ(pty.WaitExit(), 0);
  std::filesystem::remove_all(dir);
}

// A parent that starts the reader with the signals blocked: they are acted
// on all the same.
TEST(StartAndEnd, SignalsBlockedByTheParentAreActedOn) {
  PtySession pty(80, 25);
  pty.SetBlockedSignals({SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP});
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }));
  pty.Resize(100, 30);
  EXPECT_TRUE(pty.WaitFor([&] { return pty.Cell(51, 7).glyph == U'['; })) << "centred again";
  pty.Signal(SIGTERM);
  EXPECT_EQ(pty.WaitExit(), 255);
  EXPECT_FALSE(pty.AltScreen());
}

}  // namespace
}  // namespace qm
