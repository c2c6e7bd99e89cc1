// The door's limits on the real terminal host in a pty: the idle time runs
// out in an open article and the reader goes back to the menu and out
// through the credits, ignoring keys after; a bad value is refused before
// the terminal is touched.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/terminal/pty_session.hpp"
#include "tests/terminal/screen_compare.hpp"

namespace qm {
namespace {

using testing::MenuShown;
using testing::PtySession;

TEST(SessionLimitsEndToEnd, IdleInAnArticleGoesBackToTheMenuAndOutThroughTheCredits) {
  PtySession pty(80, 25);
  pty.SetEnvironment({"QUILLMOOR_IDLE_SECONDS=2"});
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }));
  pty.Send("\x1b[B\x1b[B\r");
  ASSERT_TRUE(
      pty.WaitFor([&] { return pty.RowText(1).find("ARTiCLE 3 of 13") != std::string::npos; }));
  const auto lastKey = std::chrono::steady_clock::now();
  // The way out passes through the menu again, wiped down over the article
  // (the brackets on article 3's row). Keys then count no more: Enter would
  // open the article again. (Sent while the reader still reads keys: once the
  // terminal is given back, the tty would echo it over the credits' place.)
  EXPECT_TRUE(pty.WaitFor(
      [&] {
        return pty.AltScreen() && pty.Cell(41, 7).glyph == U'[' && pty.Cell(79, 7).glyph == U']';
      },
      std::chrono::milliseconds(10000)));
  EXPECT_GE(std::chrono::steady_clock::now() - lastKey, std::chrono::milliseconds(2000));
  pty.Send("\r");
  ASSERT_TRUE(pty.WaitFor([&] { return !pty.AltScreen(); }, std::chrono::milliseconds(10000)));
  EXPECT_EQ(pty.WaitExit(), 3);
  EXPECT_EQ(pty.RowText(0).substr(0, 28), "\u03c6 Quillmoor Text Reader 1.o");
  EXPECT_EQ(pty.RowText(2).substr(0, 19), "\u25a0 Coding: Velrand");
}

TEST(SessionLimitsEndToEnd, TheLongestSessionEndsABusyReaderWithItsOwnCode) {
  PtySession pty(80, 25);
  pty.SetEnvironment({"QUILLMOOR_IDLE_SECONDS=60", "QUILLMOOR_MAX_SECONDS=2"});
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }));
  // Down and Up over and over, as a reader who never stops.
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  for (int k = 0; k < 100 && !ended; ++k) {
    pty.Send(k % 2 == 0 ? "\x1b[B" : "\x1b[A");
    ended = pty.WaitFor([&] { return !pty.AltScreen(); }, std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(pty.WaitExit(), 4);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(pty.RowText(0).substr(0, 28), "\u03c6 Quillmoor Text Reader 1.o");
}

TEST(SessionLimitsEndToEnd, ABadValueIsRefusedBeforeTheTerminalIsTaken) {
  PtySession pty(80, 25);
  pty.SetEnvironment({"QUILLMOOR_MAX_SECONDS=1h"});
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  EXPECT_EQ(pty.WaitExit(), 2);
  EXPECT_EQ(pty.Output(),
            "quillmoor: QUILLMOOR_MAX_SECONDS must be a whole number of seconds, 0 to 2000000\r\n");
}

}  // namespace
}  // namespace qm
