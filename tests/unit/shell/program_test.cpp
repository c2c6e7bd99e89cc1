// The whole program in a child process on the test host: start-up order,
// the credits screen at every end, the exit codes.
#include <gtest/gtest.h>

#include "menu/menu_item.hpp"
#include "pc/video_mode.hpp"
#include "tests/support/run_program.hpp"

namespace qm {
namespace {

using testing::RunProgram;
using testing::RunRecord;

void ExpectCredits(const PresentedFrame& screen, uint8_t background = 0) {
  const std::string first = "\xED Quillmoor Text Reader 1.o";
  const std::string third = "\xFE Coding: Velrand";
  EXPECT_EQ(RunRecord::RowText(screen, 1).substr(0, first.size()), first);
  EXPECT_EQ(RunRecord::RowText(screen, 2), std::string(static_cast<size_t>(screen.columns), ' '));
  EXPECT_EQ(RunRecord::RowText(screen, 3).substr(0, third.size()), third);
  const uint8_t back = static_cast<uint8_t>(background << 4);
  for (int column = 1; column <= static_cast<int>(first.size()); ++column)
    EXPECT_EQ(RunRecord::AttrAt(screen, column, 1), back | (column <= 2 ? 5 : 3)) << column;
  for (int column = 1; column <= static_cast<int>(third.size()); ++column)
    EXPECT_EQ(RunRecord::AttrAt(screen, column, 3), back | (column <= 2 ? 1 : 9)) << column;
  EXPECT_EQ(screen.cursorColumn, 0);
  EXPECT_EQ(screen.cursorRow, 3);
  EXPECT_EQ(screen.cursorStart & 0x20, 0) << "cursor visible";
}

TEST(ProgramTest, LeavingEndsWithCode0AndTheCreditsAfterTwoFades) {
  const RunRecord run = RunProgram({"--key", "27"});  // Esc in the first menu
  EXPECT_EQ(run.exitCode, 0);
  // The menu's fade out and in, its key read, the exit screen's two fades, the end.
  ASSERT_EQ(run.frames.size(), 64u * 4 + 2);
  const size_t exitStart = 64 * 2 + 1;
  EXPECT_TRUE(run.frames[exitStart - 1].atKeyRead);
  for (size_t i = exitStart + 1; i < exitStart + 128; ++i)
    EXPECT_EQ(run.frames[i].timeMs - run.frames[i - 1].timeMs, 3u) << i;
  EXPECT_EQ(run.Final().timeMs - run.frames[exitStart].timeMs, 384u);
  EXPECT_EQ(run.frames[exitStart + 63].palette[63], (DacEntry{0, 0, 0})) << "faded out to black";
  ExpectCredits(run.Final());
  EXPECT_EQ(run.Final().palette[63], (DacEntry{63, 63, 63})) << "faded back in";
  EXPECT_TRUE(run.stdoutText.empty());
}

struct StartCase {
  const char* name;
  uint16_t mode;
  int tallRows;
  uint16_t finalMode;
  int columns;
  int rows;
};

TEST(ProgramTest, TheCreditsComeInTheModeFoundAtStartUp) {
  const StartCase cases[] = {
      {"80x25", 3, 50, 3, 80, 25},
      {"80x50", 3 | Font8x8, 50, 3 | Font8x8, 80, 50},
      {"80x43", 3 | Font8x8, 43, 3 | Font8x8, 80, 43},
      {"40 columns", 1, 50, 1, 40, 25},
      {"monochrome", 7, 50, 7, 80, 25},
      {"graphics", 0x12, 50, 3, 80, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunRecord run = RunProgram({"--mode", std::to_string(c.mode), "--tall-rows",
                                      std::to_string(c.tallRows), "--key", "27"});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(run.Final().mode, c.finalMode);
    EXPECT_EQ(run.Final().columns, c.columns);
    EXPECT_EQ(run.Final().rows, c.rows);
    ExpectCredits(run.Final());
  }
}

TEST(ProgramTest, AColouredStartupAttributeFillsTheWholeCreditsScreen) {
  const RunRecord run = RunProgram({"--attr", "0x9E", "--key", "27"});  // blink bit dropped
  EXPECT_EQ(run.exitCode, 0);
  ExpectCredits(run.Final(), 1);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(RunRecord::AttrAt(run.Final(), column, row) >> 4, 1) << column << "," << row;
  EXPECT_EQ(RunRecord::AttrAt(run.Final(), 80, 25), 0x1E);
}

TEST(ProgramTest, CtrlBreakWritesItsMarkThenTheCreditsOnceWithCode255) {
  const RunRecord run = RunProgram({"--loop", "keyread", "--break"});
  EXPECT_EQ(run.exitCode, 255);
  ASSERT_GE(run.frames.size(), 2u);
  const PresentedFrame& atRead = run.frames[0];
  EXPECT_TRUE(atRead.atKeyRead);
  const PresentedFrame& afterMark = run.frames[1];
  EXPECT_EQ(RunRecord::RowText(afterMark, 1).substr(0, 9), "reading^C");
  EXPECT_EQ(afterMark.cursorRow, 1);
  EXPECT_EQ(run.frames.size(), 1u + 128u + 1u) << "one key read, one exit screen";
  ExpectCredits(run.Final());
  EXPECT_EQ(RunRecord::RowText(run.Final(), 1).find("^C"), std::string::npos);
}

TEST(ProgramTest, AHeapThatCannotHoldTheIssueEndsStartUpWith203AndNoScreen) {
  const RunRecord run = RunProgram({"--budget", "200000"});  // the store needs 224,048
  EXPECT_EQ(run.exitCode, 203);
  EXPECT_EQ(run.modeSets, 0);
  ASSERT_EQ(run.frames.size(), 1u) << "nothing presented before the end";
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(RunRecord::RowText(run.Final(), row), std::string(80, ' '));
  ASSERT_EQ(run.stdoutText.size(), 33u) << run.stdoutText;
  EXPECT_EQ(run.stdoutText.substr(0, 21), "Runtime error 203 at ");
  EXPECT_EQ(run.stdoutText.substr(25, 1), ":");
  EXPECT_EQ(run.stdoutText.substr(30), ".\r\n");
}

TEST(ProgramTest, HeapExhaustedWhileTheMenuRowsAreMadeShowsTheCreditsThenTheReport) {
  // The issue's 224,048 bytes fit, and one menu row: the second does not.
  const RunRecord run = RunProgram({"--budget", std::to_string(224048 + sizeof(MenuItem))});
  EXPECT_EQ(run.exitCode, 203);
  const std::string report = RunRecord::RowText(run.Final(), 4);
  EXPECT_EQ(report.substr(0, 31), "Runtime error 203 at 56B8:0008.");
  EXPECT_EQ(RunRecord::RowText(run.Final(), 1).substr(0, 10), "\xED Quillmoo");
  EXPECT_EQ(run.Final().cursorRow, 4);
  EXPECT_EQ(run.stdoutText, report.substr(0, 31) + "\r\n");
}

struct EarlierHandlerCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  bool credits;  // shown before the earlier handler ran
  const char* stdoutStart;
};

// The exit screen puts back the handler it replaced, which runs after it, once,
// and before a run-time error's report; an end before the exit screen is
// installed runs the earlier handler alone.
TEST(ProgramTest, TheHandlerInTheSlotBeforeStartUpRunsOnceAfterTheCredits) {
  const EarlierHandlerCase cases[] = {
      {"Esc in the menu", {"--key", "27"}, 0, true, "earlier handler\r\n"},
      {"Ctrl-Break", {"--loop", "keyread", "--break"}, 255, true, "earlier handler\r\n"},
      {"heap exhausted in the menu",
       {"--budget", std::to_string(224048 + sizeof(MenuItem))},
       203,
       true,
       "earlier handler\r\nRuntime error 203 at "},
      {"heap exhausted at start-up",
       {"--budget", "200000"},
       203,
       false,
       "earlier handler\r\nRuntime error 203 at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--earlier-exit-handler");
    const RunRecord run = RunProgram(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.stdoutText.rfind(c.stdoutStart, 0), 0u) << run.stdoutText;
    EXPECT_EQ(run.stdoutText.find("earlier handler", 1), std::string::npos) << "it ran once";
    if (!c.credits) continue;
    ASSERT_FALSE(run.frames.empty());
    EXPECT_EQ(RunRecord::RowText(run.Final(), 1).substr(0, 10), "\xED Quillmoo");
    EXPECT_EQ(RunRecord::RowText(run.Final(), 4).substr(0, 16), "earlier handler ");
  }
}

TEST(ProgramTest, TheMenuUnitsStartUpStepRunsBeforeTheMainLoop) {
  const RunRecord run = RunProgram({"--loop", "menustate", "--key", "27"});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(RunRecord::RowText(run.frames[0], 1).substr(0, 3), "32 ") << "fillChar is a space";
}

}  // namespace
}  // namespace qm
