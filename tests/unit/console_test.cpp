// The console layer and the emulated PC beneath it: modes, colours, the
// teletype's control codes, wrapping, scrolling, clipping, heap, break.
#include <gtest/gtest.h>

#include "screen/screen_services.hpp"
#include "tests/support/pc_fixture.hpp"

namespace qm {
namespace {

using testing::PcTest;

// Drives the screen services through a scripted host and then inspects the emulated machine's
// state: characters and attributes in video memory, the cursor, the palette, the heap and standard
// output. Tests position the cursor with BiosGotoXY, counting from 1, while the video fields count
// from 0. Where a call ends the program or outruns the key script, the host throws, so a test can
// catch the end and still examine what was left on the screen.
class ConsoleTest : public PcTest {};

TEST_F(ConsoleTest, ControlCodesActAndEveryOtherCodeDrawsItsGlyph) {
  BiosGotoXY(1, 1);
  // The length is given because the text holds a zero byte. The bell draws nothing, and the
  // backspace after c lets d overwrite it, so d lands in column 3 and FF in column 7.
  ConsoleWrite(
      std::string_view("ab\x07"
                       "c\x08"
                       "d\x04\x1b\x00\xff",
                       10));
  EXPECT_EQ(RowText(1, 1, 6), std::string("abd\x04\x1b", 5) + std::string(1, '\0'));
  EXPECT_EQ(CharAt(7, 1), 0xFF);
  BiosGotoXY(1, 2);
  ConsoleWrite("\x08x\ryz\r\nq");
  EXPECT_EQ(RowText(2, 1, 2), "yz") << "backspace stops at column 1, CR returns";
  EXPECT_EQ(RowText(3, 1, 1), "q");
}

TEST_F(ConsoleTest, ColumnEightyWrapsAndTheLastRowScrollsInCurrentAttr) {
  SetBackground(4);
  BiosGotoXY(79, 25);
  ConsoleWrite("xy");
  // Writing y in the last cell already scrolls: the text written on row 25 is found on row 24.
  EXPECT_EQ(RowText(24, 79, 80), "xy");
  EXPECT_EQ(AttrAt(1, 25), 0x47) << "the new row is blank in the current attribute";
  EXPECT_EQ(pc.video.cursorColumn, 0);
  EXPECT_EQ(pc.video.cursorRow, 24);
}

TEST_F(ConsoleTest, WritesOffTheGridAreClippedAndTouchNoOtherMemory) {
  const auto before = pc.video.memory;
  const std::string text(60, '#');
  // Each start is off the grid in at least one direction; 300 cut to 8 bits is 44, a valid column
  // but a row past 25.
  for (auto [column, row] : {std::pair{200, 3}, {5, 30}, {81, 1}, {0, 0}, {300, 300}}) {
    BiosGotoXY(static_cast<int16_t>(column), static_cast<int16_t>(row));
    ConsoleWrite(Text(text));
  }
  // (0, 0) is column 256 and row 256 after the 8-bit cut: off the grid too.
  EXPECT_EQ(pc.video.memory, before);
}

TEST_F(ConsoleTest, ColoursKeepTheOtherHalfAndClearBlink) {
  // 9C is blink, background 1 and foreground C; setting foreground 3 keeps only the background,
  // giving 13. Background 15 is later cut to 7, giving 73.
  pc.textAttr = 0x9C;  // blink set
  SetForeground(3);
  EXPECT_EQ(CurrentAttr(), 0x13);
  SetBackground(6);
  EXPECT_EQ(CurrentAttr(), 0x63);
  SetBackground(15);  // only three bits of background
  EXPECT_EQ(CurrentAttr(), 0x73);
}

TEST_F(ConsoleTest, ClearToLineEndBlanksFromTheCursorOnly) {
  WriteAt(1, 4, Text(std::string(80, 'w')));
  SetBackground(2);
  BiosGotoXY(76, 4);
  ClearToLineEnd();
  // Columns 74 and 75 keep their letters; the five from 76 to 80 are blanked.
  EXPECT_EQ(RowText(4, 74, 80), "ww     ");
  EXPECT_EQ(AttrAt(80, 4), 0x27);
}

struct ModeCase {
  uint16_t mode;
  int columns;
  int rows;
};

TEST_F(ConsoleTest, EachModeHasItsOwnGridAndWrapsByIt) {
  const ModeCase cases[] = {{0, 40, 25}, {1, 40, 25}, {2, 80, 25},
                            {3, 80, 25}, {7, 80, 25}, {3 | Font8x8, 80, 50}};
  for (const auto& c : cases) {
    SetTextMode(c.mode);
    EXPECT_EQ(pc.video.Columns(), c.columns) << "mode " << c.mode;
    EXPECT_EQ(pc.video.Rows(), c.rows) << "mode " << c.mode;
    // Starting in the mode's last column puts a there and b at the start of row 2, which fails if
    // wrapping assumes 80 columns.
    BiosGotoXY(static_cast<int16_t>(c.columns), 1);
    ConsoleWrite("ab");
    EXPECT_EQ(CharAt(c.columns, 1), 'a') << "mode " << c.mode;
    EXPECT_EQ(CharAt(1, 2), 'b') << "mode " << c.mode;
    EXPECT_EQ(pc.video.cursorStart, 6);
    EXPECT_EQ(pc.video.cursorEnd, 7);
  }
}

TEST_F(ConsoleTest, SetTextModeRestoresPaletteAndStartupAttr) {
  WriteDacEntry(7, 1, 1, 1);
  pc.textAttr = 0x4E;
  HideCursor();
  SetTextMode(3);
  EXPECT_EQ(pc.dac.Entry(7), (DacEntry{42, 42, 42}));
  EXPECT_EQ(pc.dac.Entry(56), (DacEntry{21, 21, 21}));
  EXPECT_EQ(pc.dac.Entry(63), (DacEntry{63, 63, 63}));
  EXPECT_EQ(CurrentAttr(), StartupAttr());
  EXPECT_FALSE(pc.video.CursorHidden());
}

TEST_F(ConsoleTest, WaitKeyGivesZeroThenTheScanCode) {
  host.AddKeys("a");
  host.AddExtended(72);
  EXPECT_EQ(WaitKey(), 'a');
  EXPECT_EQ(WaitKey(), 0);
  EXPECT_EQ(WaitKey(), 72);
  // The extended key used up two reads, so the script is now empty.
  EXPECT_THROW(WaitKey(), TestHost::ScriptEnded);
}

TEST_F(ConsoleTest, BlocksAreRoundedToEightBytesAndFreedExactly) {
  void* a = AllocBlock(81);
  void* b = AllocBlock(1);
  // 81 rounds up to 88 and 1 to 8, together 96.
  EXPECT_EQ(pc.heap.InUse(), 96u);
  FreeBlock(a, 81);
  FreeBlock(b, 1);
  EXPECT_EQ(pc.heap.InUse(), 0u);
}

TEST_F(ConsoleTest, ExhaustedHeapIsRunTimeError203AfterTheExitHandlers) {
  static int handlerRuns = 0;
  handlerRuns = 0;
  pc.heap.SetBudget(100);
  ExitHandler() = [] { ++handlerRuns; };
  // The 88 bytes fit the budget of 100; 16 more would make 104.
  AllocBlock(88);
  try {
    AllocBlock(16);
    FAIL() << "the allocation should have ended the program";
  } catch (const TestHost::ProgramEnded& end) {
    EXPECT_EQ(end.code, 203);
  }
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_EQ(pc.StdoutText().rfind("Runtime error 203 at ", 0), 0u) << pc.StdoutText();
  EXPECT_EQ(pc.StdoutText().substr(pc.StdoutText().size() - 3), ".\r\n");
}

TEST_F(ConsoleTest, CtrlBreakAtAKeyReadWritesTheMarkAndEndsWith255) {
  // The break is queued as a key event, so the write before WaitKey still goes through and the
  // mark follows its x.
  host.AddBreak();
  WriteAt(1, 1, "x");
  try {
    WaitKey();
    FAIL() << "break should end the program";
  } catch (const TestHost::ProgramEnded& end) {
    EXPECT_EQ(end.code, 255);
  }
  EXPECT_EQ(RowText(1, 1, 3), "x^C");
  EXPECT_EQ(pc.video.cursorRow, 1);
  EXPECT_EQ(pc.video.cursorColumn, 0);
}

TEST_F(ConsoleTest, CtrlBreakDuringAWaitActsAtTheNextWrite) {
  // The break falls halfway through the 20 ms wait, which still returns normally; the write then
  // throws with the mark on screen in place of y.
  host.BreakAt(10);
  WaitMs(20);
  EXPECT_THROW(ConsoleWrite("y"), TestHost::ProgramEnded);
  EXPECT_EQ(RowText(1, 1, 2), "^C");
}

}  // namespace
}  // namespace qm
