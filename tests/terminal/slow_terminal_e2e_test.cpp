// The reader over a slow link and on a terminal that stops reading: the
// screens it rests on are a fast terminal's, and no end waits on output the
// terminal has not taken (a SIGTERM or SIGHUP acts while it is stalled; Esc
// at 960 bytes a second ends through the credits).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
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
using testing::MenuShown;
using testing::PtySession;
using testing::ReadArticle3;
using testing::ReadingOfArticle3;
using testing::RunProgram;
using testing::RunRecord;

constexpr milliseconds SlowLimit{60000};

bool CreditsShown(const PtySession& pty) {
  return !pty.AltScreen() && pty.RowText(0).substr(0, 28) == "\u03c6 Quillmoor Text Reader 1.o";
}

// Reads what is left once the reader has ended, as fast as it comes.
void ReadTheRest(PtySession& pty) {
  pty.SetStalled(false);
  pty.SetReadRate(0);
  pty.Drain(200);
}

void ExpectShows(PtySession& pty, const PresentedFrame& frame, const char* where) {
  EXPECT_TRUE(pty.WaitFor([&] { return FirstMismatch(pty, frame).empty(); }, SlowLimit))
      << where << ": " << FirstMismatch(pty, frame);
}

struct LinkCase {
  uint64_t bytesPerSecond;
  bool answering;  // answers pace the output; else the kernel's queue does
};

TEST(SlowTerminal, AReadingRestsOnTheScreensOfAFastTerminal) {
  const RunRecord expected = RunProgram(ReadingOfArticle3);
  ASSERT_EQ(expected.exitCode, 0);
  const auto reads = expected.KeyReads();
  ASSERT_EQ(reads.size(), 15u);
  // bytes a second | answering
  const LinkCase cases[] = {
      {9600, true},
      {38400, false},
  };
  for (const LinkCase& link : cases) {
    SCOPED_TRACE(std::to_string(link.bytesPerSecond) + " B/s" +
                 (link.answering ? ", answering" : ", answering nothing"));
    PtySession pty(80, 25);
    pty.SetAnswering(link.answering);
    pty.SetReadRate(link.bytesPerSecond);
    ASSERT_TRUE(pty.Start(QM_READER_PATH));
    ReadArticle3(pty, reads, [&](const PresentedFrame& frame, const char* where) {
      ExpectShows(pty, frame, where);
    });
    EXPECT_EQ(pty.WaitExit(SlowLimit), 0);
    ReadTheRest(pty);
    EXPECT_TRUE(CreditsShown(pty)) << pty.RowText(0);
  }
}

struct StallCase {
  int signo;
  bool answering;
  int exitCode;
};

// The article and repaints go out to a terminal that has stopped reading;
// the signal must end the reader all the same, and the terminal, reading
// again, gets its main screen back.
TEST(SlowTerminal, ASignalEndsTheReaderWhileTheTerminalIsStalled) {
  // signal | answering | exit code
  const StallCase cases[] = {
      {SIGTERM, true, 255}, {SIGTERM, false, 255}, {SIGINT, true, 255},
      {SIGHUP, true, 129},  {SIGHUP, false, 129},
  };
  for (const StallCase& stall : cases) {
    SCOPED_TRACE(std::string(strsignal(stall.signo)) +
                 (stall.answering ? ", answering" : ", answering nothing"));
    PtySession pty(80, 25);
    pty.SetAnswering(stall.answering);
    ASSERT_TRUE(pty.Start(QM_READER_PATH));
    ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }));
    pty.SetStalled(true);
    // The article, then twenty resizes, each a whole screen: more than
    // the kernel holds for a pty.
    pty.Send("\r");
    pty.Drain(300);  // stalled: nothing is read
    for (int resize = 1; resize <= 20; ++resize) {
      pty.Resize(80 + resize % 2, 25);
      pty.Drain(50);
    }
    pty.Drain(300);
    pty.Signal(stall.signo);
    EXPECT_EQ(pty.WaitExit(SlowLimit), stall.exitCode);
    ReadTheRest(pty);
    EXPECT_FALSE(pty.AltScreen());
  }
}

// A terminal left O_NONBLOCK by a parent, stalled: the writer waits for
// room instead of retrying at once. Two idle seconds of a spinning writer
// would cost two seconds of processor time; the whole run costs a fraction.
TEST(SlowTerminal, AStalledNonBlockingTerminalCostsNoProcessorTime) {
  PtySession pty(80, 25);
  pty.SetNonBlockingTerminal(true);
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }));
  pty.SetStalled(true);
  pty.Send("\r");
  for (int resize = 1; resize <= 20; ++resize) {
    pty.Resize(80 + resize % 2, 25);
    pty.Drain(50);
  }
  pty.Drain(2000);
  pty.Signal(SIGTERM);
  EXPECT_EQ(pty.WaitExit(SlowLimit), 255);
  EXPECT_LT(pty.CpuSeconds(), 1.0);
}

TEST(SlowTerminal, AtNineHundredSixtyBytesASecondEscAtTheMenuEndsThroughTheCredits) {
  PtySession pty(80, 25);
  pty.SetAnswering(true);
  pty.SetReadRate(960);
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }, SlowLimit));
  pty.Send("\x1b");
  EXPECT_EQ(pty.WaitExit(SlowLimit), 0);
  ReadTheRest(pty);
  EXPECT_TRUE(CreditsShown(pty)) << pty.RowText(0);
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

using testing::FirstMismatch;
using testing::PtySession;
using testing::RunProgram;
using testing::RunRecord;

// An arrow whose bytes come apart while a page is still on its way to a
// slow terminal stays an arrow; a lone Esc still closes the viewer.
TEST(SlowTerminal, ArrowsSplitWhileOutputLagsStayArrows) {
  // Down, Down, Enter, PgDn, Down, PgDn, Down, Esc, Esc.
  const RunRecord expected =
      RunProgram({"--key-reads-only", "--ext", "80", "--ext", "80", "--key", "13", "--ext", "81",
                  "--ext", "80", "--ext", "81", "--ext", "80", "--key", "27", "--key", "27"});
  ASSERT_EQ(expected.exitCode, 0);
  const auto reads = expected.KeyReads();
  ASSERT_EQ(reads.size(), 15u);
  PtySession pty(80, 25);
  pty.SetAnswering(true);
  pty.SetReadRate(9600);
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  auto shows = [&](const PresentedFrame& frame, const char* where) {
    EXPECT_TRUE(pty.WaitFor([&] { return FirstMismatch(pty, frame).empty(); },
                            std::chrono::milliseconds(60000)))
        << where << ": " << FirstMismatch(pty, frame);
  };
  shows(*reads[0], "the first menu");
  pty.Send("\x1b[B\x1b[B\r");
  shows(*reads[5], "article 3 opened");
  int round = 0;
  for (const int gapMs : {1, 5}) {
    SCOPED_TRACE(gapMs);
    pty.Send("\x1b[6~");  // a page's worth of output now lags behind
    pty.Send("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    pty.Send("[B");
    shows(*reads[round == 0 ? 9 : 13], "a page and a split Down");
    ++round;
  }
  pty.Send("\x1b");
  shows(*reads[14], "the menu after a lone Esc");
  pty.Send("\x1b");
  EXPECT_EQ(pty.WaitExit(std::chrono::milliseconds(60000)), 0);
}

}  // namespace
}  // namespace qm
