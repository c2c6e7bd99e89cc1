// The reader itself in a real pseudo-terminal, driven by real key sequences:
// at each resting point libvterm's cells must be the emulated screen's, as
// the same keys give it on the test host. Also the reader's own figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/run_program.hpp"
#include "tests/terminal/article3_reading.hpp"
#include "tests/terminal/frame_match.hpp"
#include "tests/terminal/pty_session.hpp"
#include "tests/terminal/screen_compare.hpp"

namespace qm {
namespace {

using testing::FirstMismatch;
using testing::MenuShown;
using testing::PtySession;
using testing::ReadArticle3;
using testing::ReadingOfArticle3;
using testing::RunProgram;
using testing::RunRecord;

void ExpectShows(PtySession& pty, const PresentedFrame& frame, const char* where) {
  EXPECT_TRUE(pty.WaitFor([&] { return FirstMismatch(pty, frame).empty(); }))
      << where << " at " << pty.Columns() << " x " << pty.Rows() << ": "
      << FirstMismatch(pty, frame);
  EXPECT_FALSE(pty.CursorVisible()) << where;
}

TEST(ReaderEndToEnd, OneReadingLooksTheSameInARealTerminal) {
  // The same road on the test host gives the screens to expect.
  const RunRecord expected = RunProgram(ReadingOfArticle3);
  ASSERT_EQ(expected.exitCode, 0);
  const auto reads = expected.KeyReads();
  ASSERT_EQ(reads.size(), 15u);
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ReadArticle3(pty, reads, [&](const PresentedFrame& frame, const char* where) {
    ExpectShows(pty, frame, where);
  });
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_EQ(pty.RowText(0).substr(0, 28), "\u03c6 Quillmoor Text Reader 1.o");
}

// The usual default window: row 1 (blank on the menu, the viewer's top
// border) is left out, and the size may change under the reader.
TEST(ReaderEndToEnd, AnEightyByTwentyFourTerminalShowsRowsTwoToTwentyFive) {
  const RunRecord expected = RunProgram(ReadingOfArticle3);
  ASSERT_EQ(expected.exitCode, 0);
  const auto reads = expected.KeyReads();
  ASSERT_EQ(reads.size(), 15u);
  PtySession pty(80, 24);
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  const auto shows = [&](const PresentedFrame& frame, const char* where) {
    ExpectShows(pty, frame, where);
  };
  ReadArticle3(pty, reads, shows, [&](size_t step) {
    if (step == 1) {  // article 3 opened
      EXPECT_NE(pty.RowText(0).find("PCC Second Release"), std::string::npos) << pty.RowText(0);
      EXPECT_EQ(pty.RowText(23).substr(16, 4), "   1") << pty.RowText(23);
    }
    if (step == 2) {  // three lines and a page on: the size changes under it
      pty.Resize(80, 25);
      shows(*reads[13], "grown to 80 x 25");
      pty.Resize(80, 24);
      shows(*reads[13], "back to 80 x 24");
      pty.Resize(80, 23);
      const std::string message = "Quillmoor needs 80 x 24; this terminal is 80 x 23";
      EXPECT_TRUE(pty.WaitFor([&] { return pty.RowText(11).find(message) != std::string::npos; }))
          << pty.RowText(11);
      pty.Resize(80, 24);
      shows(*reads[13], "80 x 24 after too small");
    }
  });
  EXPECT_EQ(pty.WaitExit(), 0);
  EXPECT_EQ(pty.RowText(0).substr(0, 28), "\u03c6 Quillmoor Text Reader 1.o");
}

TEST(ReaderEndToEnd, CtrlCInsideAnArticleEndsThroughTheCredits) {
  PtySession pty(80, 25);
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  ASSERT_TRUE(pty.WaitFor([&] { return MenuShown(pty); }));
  pty.Send("\r");
  ASSERT_TRUE(
      pty.WaitFor([&] { return pty.RowText(1).find("ARTiCLE 1 of 13") != std::string::npos; }));
  pty.Send("\x03");
  EXPECT_EQ(pty.WaitExit(), 255);
  EXPECT_FALSE(pty.AltScreen());
  EXPECT_EQ(pty.RowText(0).substr(0, 28), "\u03c6 Quillmoor Text Reader 1.o");
  EXPECT_EQ(pty.RowText(2).substr(0, 19), "\u25a0 Coding: Velrand");
}

uint64_t Median(std::vector<uint64_t> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Bytes and times of the real terminal host in an 80x25 pty; printed for
// the record, the byte limits asserted (bytes do not depend on the clock).
TEST(ReaderEndToEnd, TheReadersOwnFigures) {
  PtySession pty(80, 25);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(pty.Start(QM_READER_PATH));
  const RunRecord expected = RunProgram({"--key-reads-only", "--key", "27"});
  // Output arrivals, a millisecond apart at most, to time the fade's frames:
  // bytes more than 4 ms after the last ones start a frame.
  std::vector<std::chrono::steady_clock::time_point> frameStarts;
  auto lastBytes = start;
  uint64_t seen = 0;
  ASSERT_TRUE(pty.WaitFor([&] {
    const auto now = std::chrono::steady_clock::now();
    if (pty.BytesRead() != seen) {
      if (now - lastBytes > std::chrono::milliseconds(4)) frameStarts.push_back(now);
      seen = pty.BytesRead();
      lastBytes = now;
    }
    return FirstMismatch(pty, *expected.KeyReads()[0]).empty();
  }));
  const auto settled = std::chrono::steady_clock::now();
  const uint64_t toMenu = pty.BytesRead();
  pty.Send("\x1b[B\x1b[B\r");
  ASSERT_TRUE(pty.WaitFor([&] {
    return pty.RowText(24).substr(16, 4) == "   1" &&
           pty.RowText(1).find("PCC") != std::string::npos;
  }));
  pty.Drain(50);
  auto step = [&](const char* key, int topLine) {
    const uint64_t before = pty.BytesRead();
    pty.Send(key);
    char number[8];
    std::snprintf(number, sizeof number, "%4d", topLine);
    EXPECT_TRUE(pty.WaitFor([&] { return pty.RowText(24).substr(16, 4) == number; })) << topLine;
    pty.Drain(20);
    return pty.BytesRead() - before;
  };
  std::vector<uint64_t> downs, pageDowns;
  for (int line = 2; line <= 41; ++line) downs.push_back(step("\x1b[B", line));
  for (int page = 0; page < 20; ++page) pageDowns.push_back(step("\x1b[6~", 41 + 16 * (page + 1)));
  pty.Send("\x1b");
  ASSERT_TRUE(pty.WaitFor([&] { return pty.Cell(41, 7).glyph == U'['; }));
  pty.Send("\x1b");
  ASSERT_EQ(pty.WaitExit(), 0);
  const uint64_t maxPage = *std::max_element(pageDowns.begin(), pageDowns.end());
  std::printf("bytes from start to the settled menu (mode set, fades): %llu\n",
              static_cast<unsigned long long>(toMenu));
  std::printf("time from start to the settled menu: %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(settled - start).count()));
  std::printf("bytes per Down in article 3: median %llu, max %llu\n",
              static_cast<unsigned long long>(Median(downs)),
              static_cast<unsigned long long>(*std::max_element(downs.begin(), downs.end())));
  std::printf("bytes per PgDn in article 3: median %llu, max %llu\n",
              static_cast<unsigned long long>(Median(pageDowns)),
              static_cast<unsigned long long>(maxPage));
  std::printf("peak memory of the reader: %ld KiB\n", pty.PeakMemoryKb());
  // The menu's fade-in: the intervals between frames 10 to 20 ms apart.
  double fadeMs = 0;
  int fadeFrames = 0;
  for (size_t i = 1; i < frameStarts.size(); ++i) {
    const double ms =
        std::chrono::duration<double, std::milli>(frameStarts[i] - frameStarts[i - 1]).count();
    if (ms > 10 && ms < 20) fadeMs += ms, ++fadeFrames;
  }
  if (fadeFrames > 0)
    std::printf("fade frame interval: %.2f ms on average over %d frames (1/70 s is 14.29)\n",
                fadeMs / fadeFrames, fadeFrames);
  EXPECT_LE(Median(downs), 400u);
  EXPECT_LE(maxPage, 2500u);
  EXPECT_LE(toMenu, 60000u);
}

}  // namespace
}  // namespace qm
