// The console layer and the emulated PC beneath it: modes, colours, the
// teletype's control codes, wrapping, scrolling, clipping, heap, break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/screen_services.hpp"
#include "tests/support/pc_fixture.hpp"

namespace qm {
namespace {

using testing::PcTest;

class ConsoleTest : public PcTest {};

TEST_F(ConsoleTest, ControlCodesActAndEveryOtherCodeDrawsItsGlyph) {
  BiosGotoXY(1, 1);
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

struct Cell {
  int column;
  int row;
  char ch;
};

struct CursorCase {
  const char* name;
  int column;  // where the write starts
  int row;
  std::string_view text;
  int toColumn;  // where it leaves the cursor
  int toRow;
  std::vector<Cell> cells;  // all the screen holds afterwards, on blanks
};

TEST_F(ConsoleTest, EachControlCodeMovesTheCursorAsTheBiosDoes) {
  const CursorCase cases[] = {
      {"backspace at column 1 stays there", 1, 2, "\x08\x08x", 2, 2, {{1, 2, 'x'}}},
      {"backspace at column 80 goes to 79", 80, 3, "\x08y", 80, 3, {{79, 3, 'y'}}},
      {"line feed keeps the column", 5, 3, "a\nb", 7, 4, {{5, 3, 'a'}, {6, 4, 'b'}}},
      {"carriage return goes to column 1",
       5,
       3,
       "ab\rc",
       2,
       3,
       {{1, 3, 'c'}, {5, 3, 'a'}, {6, 3, 'b'}}},
      {"both make a line end", 5, 3, "a\r\nb", 2, 4, {{5, 3, 'a'}, {1, 4, 'b'}}},
      {"bell moves nothing",
       5,
       3,
       "a\x07"
       "b",
       7,
       3,
       {{5, 3, 'a'}, {6, 3, 'b'}}},
      {"line feed on the last row scrolls, keeping the column",
       10,
       25,
       "a\nb",
       12,
       25,
       {{10, 24, 'a'}, {11, 25, 'b'}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearScreen();
    BiosGotoXY(static_cast<int16_t>(c.column), static_cast<int16_t>(c.row));
    ConsoleWrite(c.text);
    EXPECT_EQ(pc.video.cursorColumn + 1, c.toColumn);
    EXPECT_EQ(pc.video.cursorRow + 1, c.toRow);
    std::vector<std::string> want(25, std::string(80, ' '));
    for (const Cell& cell : c.cells) want[cell.row - 1][cell.column - 1] = cell.ch;
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowText(row), want[row - 1]) << "row " << row;
  }
}

struct ScrollCase {
  const char* name;
  uint16_t mode;
};

// Every row distinct in character and attribute, so a row lost or moved
// twice shows; memory outside the grid must stay as it was.
TEST_F(ConsoleTest, ALineEndOnTheLastRowMovesEveryRowUpOne) {
  const ScrollCase cases[] = {{"80x25", 3}, {"80x50", 3 | Font8x8}, {"40x25", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetTextMode(c.mode);
    const int rows = pc.video.Rows(), columns = pc.video.Columns();
    for (size_t i = 0; i < pc.video.memory.size(); ++i)
      pc.video.memory[i] = static_cast<uint8_t>(i % 2 ? i / 160 + 1 : 0x30 + i / 160);
    auto want = pc.video.memory;
    for (int row = 0; row < rows; ++row)
      for (int i = 0; i < 2 * columns; ++i) {
        const size_t at = Video::Offset(0, row) + static_cast<size_t>(i);
        want[at] = row + 1 < rows ? pc.video.memory[at + 160] : i % 2 ? 0x1E : ' ';
      }
    pc.textAttr = 0x1E;
    BiosGotoXY(3, static_cast<int16_t>(rows));
    ConsoleWrite("\n");
    EXPECT_EQ(pc.video.cursorColumn, 2);
    EXPECT_EQ(pc.video.cursorRow, rows - 1);
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(pc.video.memory[i], want[i]) << "row " << i / 160 + 1 << ", byte " << i % 160;
  }
}

TEST_F(ConsoleTest, ColumnEightyWrapsAndTheLastRowScrollsInCurrentAttr) {
  SetBackground(4);
  BiosGotoXY(79, 25);
  ConsoleWrite("xy");
  EXPECT_EQ(RowText(24, 79, 80), "xy");
  EXPECT_EQ(AttrAt(1, 25), 0x47) << "the new row is blank in the current attribute";
  EXPECT_EQ(pc.video.cursorColumn, 0);
  EXPECT_EQ(pc.video.cursorRow, 24);
}

TEST_F(ConsoleTest, WritesOffTheGridAreClippedAndTouchNoOtherMemory) {
  const auto before = pc.video.memory;
  const std::string text(60, '#');
  for (auto [column, row] : {std::pair{200, 3}, {5, 30}, {81, 1}, {0, 0}, {300, 300}}) {
    BiosGotoXY(static_cast<int16_t>(column), static_cast<int16_t>(row));
    ConsoleWrite(Text(text));
  }
  // (0, 0) is column 256 and row 256 after the 8-bit cut: off the grid too.
  EXPECT_EQ(pc.video.memory, before);
}

struct ColourCase {
  uint8_t attr;
  bool foreground;  // else background
  uint8_t colour;
  uint8_t expected;
};

TEST_F(ConsoleTest, ColoursKeepTheOtherHalfAndOnlyTheForegroundClearsBlink) {
  const ColourCase cases[] = {
      // attr, foreground, colour, expected
      {0x9C, true, 3, 0x13},    {0x13, false, 6, 0x63},   {0x63, false, 15, 0x73},
      {0x9C, false, 6, 0xEC},   {0x9C, false, 15, 0xFC},  {0x80, false, 0, 0x80},
      {0xF0, true, 0x1E, 0x7E}, {0x8F, true, 0x80, 0x00},
  };
  for (const auto& c : cases) {
    pc.textAttr = c.attr;
    c.foreground ? SetForeground(c.colour) : SetBackground(c.colour);
    EXPECT_EQ(CurrentAttr(), c.expected)
        << (c.foreground ? "foreground " : "background ") << +c.colour << " on " << +c.attr;
  }
}

TEST_F(ConsoleTest, ClearToLineEndBlanksFromTheCursorOnly) {
  WriteAt(1, 4, Text(std::string(80, 'w')));
  SetBackground(2);
  BiosGotoXY(76, 4);
  ClearToLineEnd();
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
  EXPECT_THROW(WaitKey(), TestHost::ScriptEnded);
}

TEST_F(ConsoleTest, BlocksAreRoundedToEightBytesAndFreedExactly) {
  void* a = AllocBlock(81);
  void* b = AllocBlock(1);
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

std::vector<std::string> exitLog;

void SecondHandler() {
  exitLog.push_back(ExitHandler() == nullptr ? "second" : "second, slot not emptied");
}
void FirstHandler() {
  exitLog.push_back(ExitHandler() == nullptr ? "first" : "first, slot not emptied");
  ExitHandler() = SecondHandler;
}

TEST_F(ConsoleTest, TheEndRunsEveryHandlerAHandlerLeavesInTheSlotEachFromAnEmptySlot) {
  exitLog.clear();
  ExitHandler() = FirstHandler;
  try {
    EndProgram(7);
    FAIL() << "the program should have ended";
  } catch (const TestHost::ProgramEnded& end) {
    EXPECT_EQ(end.code, 7);
  }
  EXPECT_EQ(exitLog, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(ExitHandler(), nullptr);
}

TEST_F(ConsoleTest, CtrlBreakAtAKeyReadWritesTheMarkAndEndsWith255) {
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
  host.BreakAt(10);
  WaitMs(20);
  EXPECT_THROW(ConsoleWrite("y"), TestHost::ProgramEnded);
  EXPECT_EQ(RowText(1, 1, 2), "^C");
}

}  // namespace
}  // namespace qm
