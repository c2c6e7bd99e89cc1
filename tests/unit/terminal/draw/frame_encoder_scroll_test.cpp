// The frame encoder's scroll methods against libvterm: for each method, at
// the full 80 x 25 and at 80 x 24 (the frame's first row not shown), wipes,
// viewer scrolls inside a region and a fade decode cell for cell as the frame,
// with bce and without, and the bytes hold only the controls the method may
// use. libvterm does SU and SD, so that last check is what proves a method
// works where they are missing.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "terminal/draw/frame_encoder.hpp"
#include "tests/support/faded_frames.hpp"
#include "tests/support/sample_frames.hpp"
#include "tests/support/vterm_decoder.hpp"

namespace qm {
namespace {

using testing::DecodedTerminal;
using testing::FadedTo;
using testing::Prose;
using testing::Put;
using ScrollRecord = DecodedTerminal::ScrollRecord;

constexpr Rgb Black{0, 0, 0}, Blue{0, 0, 170}, Cyan{0, 170, 170}, LightGrey{170, 170, 170},
    Yellow{255, 255, 85};

// --- the byte stream ----------------------------------------------------------

// The controls every method may send: moves, colours, margins, the clear,
// the cursor's visibility and synchronized output.
const std::set<std::string> CommonControls = {
    "CR",    "LF",    "CSI H", "CSI A", "CSI B",    "CSI C",    "CSI D",      "CSI G",
    "CSI d", "CSI m", "CSI r", "CSI J", "CSI ?25h", "CSI ?25l", "CSI ?2026h", "CSI ?2026l",
};

struct MethodRow {
  ScrollMethod method;
  const char* name;
  std::set<std::string> controls;  // added to the common ones
};
const MethodRow MethodRows[] = {
    // method                    name            its controls
    {ScrollMethod::ScrollUpDown, "ScrollUpDown", {"CSI S", "CSI T"}},
    {ScrollMethod::LineFeed, "LineFeed", {"ESC M"}},
    {ScrollMethod::InsertDelete, "InsertDelete", {"CSI L", "CSI M"}},
};

const MethodRow& RowOf(ScrollMethod method) {
  for (const MethodRow& row : MethodRows)
    if (row.method == method) return row;
  ADD_FAILURE() << "no row for a scroll method";
  return MethodRows[0];
}

// The name of the control function at bytes[i] ("CSI S", "ESC M", "LF"), with
// i moved past it; empty, and i moved one byte on, for a byte of text.
std::string ControlAt(const std::string& bytes, size_t& i) {
  const auto byte = static_cast<unsigned char>(bytes[i++]);
  if (byte == 0x1B && i < bytes.size() && bytes[i] == '[') {
    const size_t params = ++i;
    while (i < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[i])) ||
                                bytes[i] == ';' || bytes[i] == '?'))
      ++i;
    if (i >= bytes.size()) return "a CSI cut short";
    const char final = bytes[i++];
    const bool mode = final == 'h' || final == 'l';
    return "CSI " + (mode ? bytes.substr(params, i - 1 - params) : "") + final;
  }
  if (byte == 0x1B) return i < bytes.size() ? std::string("ESC ") + bytes[i++] : "ESC";
  if (byte == '\r') return "CR";
  if (byte == '\n') return "LF";
  if (byte < 0x20 || byte == 0x7F) return "a C0 control";
  if (byte == 0xC2 && i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0xA0)
    return "a C1 control";
  return "";
}

// Empty when bytes hold only text and the controls method may send.
std::string ControlFault(const std::string& bytes, ScrollMethod method) {
  const std::set<std::string>& extra = RowOf(method).controls;
  for (size_t i = 0; i < bytes.size();) {
    const size_t at = i;
    const std::string name = ControlAt(bytes, i);
    if (!name.empty() && !CommonControls.count(name) && !extra.count(name))
      return "byte " + std::to_string(at) + ": " + name + " is not for " + RowOf(method).name;
  }
  return "";
}

// --- screens --------------------------------------------------------------------

// The text viewer: a title, prose from line top on rows 3-22 (0-based), a
// status row, and the cursor shown on it so its model is checked too.
Frame ViewerScreen(const std::vector<std::string>& prose, int top, Rgb paper = Black) {
  Frame frame;
  frame.cells.assign(80 * 25, Cell{' ', LightGrey, paper});
  Put(frame, 0, 0, std::string(80, ' '), Yellow, Blue);
  Put(frame, 2, 0, "QUILLMOOR - The Reader", Yellow, Blue);
  for (int row = 0; row < 20; ++row)
    if (top + row < static_cast<int>(prose.size()))
      Put(frame, 1, 3 + row, prose[static_cast<size_t>(top + row)], LightGrey, paper);
  Put(frame, 0, 24, std::string(80, ' '), Black, Cyan);
  Put(frame, 2, 24, "Line " + std::to_string(top + 1), Black, Cyan);
  frame.cursorVisible = true;
  frame.cursorColumn = 12;
  frame.cursorRow = 24;
  return frame;
}

// The screen after step k of a wipe of image over screen, as the screen
// services do it: up puts the image's first k rows at the bottom, down its
// last k rows at the top.
Frame WipeStep(const Frame& screen, const Frame& image, bool up, int k) {
  Frame frame = screen;
  for (int row = 0; row < k; ++row)
    for (int column = 0; column < 80; ++column)
      if (up)
        frame.At(column, 25 - k + row) = image.At(column, row);
      else
        frame.At(column, row) = image.At(column, 25 - k + row);
  return frame;
}

// --- one terminal per method and viewport -----------------------------------------

struct MethodCase {
  ScrollMethod method;
  int rows;       // 25, or 24 with the frame's row 0 above the terminal
  int originRow;  // 0 or -1
};

struct Session {
  explicit Session(const MethodCase& test) : test(test), terminal(80, test.rows) {
    encoder.SetViewport(80, test.rows, 0, test.originRow);
    encoder.SetScrollMethod(test.method);
  }

  ::testing::AssertionResult Present(const Frame& frame) {
    last = encoder.Encode(frame);
    const std::string fault = ControlFault(last, test.method);
    if (!fault.empty()) return ::testing::AssertionFailure() << fault;
    terminal.Feed(last);
    const std::string mismatch = terminal.Mismatch(frame, 0, test.originRow);
    if (!mismatch.empty()) return ::testing::AssertionFailure() << mismatch;
    const bool onScreen = frame.cursorVisible && frame.cursorRow + test.originRow >= 0;
    if (terminal.CursorVisible() != onScreen)
      return ::testing::AssertionFailure() << "cursor visibility";
    const std::pair<int, int> at = {frame.cursorColumn, frame.cursorRow + test.originRow};
    if (onScreen && terminal.CursorAt() != at)
      return ::testing::AssertionFailure() << "cursor position";
    return ::testing::AssertionSuccess();
  }

  MethodCase test;
  FrameEncoder encoder;
  DecodedTerminal terminal;
  std::string last;
};

class ScrollMethodTest : public ::testing::TestWithParam<MethodCase> {};

// Each step of a wipe is a scroll of the rows shown so far and one new row:
// a few hundred bytes, where repainting the rows would take thousands.
TEST_P(ScrollMethodTest, WipesUpAndDown) {
  const Frame first = ViewerScreen(Prose(40, 12), 0);
  const Frame second = ViewerScreen(Prose(40, 13), 10, Blue);
  Session session(GetParam());
  ASSERT_TRUE(session.Present(first));
  for (const bool up : {true, false}) {
    const Frame& screen = up ? first : second;
    const Frame& image = up ? second : first;
    for (int k = 0; k <= 25; ++k) {
      SCOPED_TRACE(std::string(up ? "up" : "down") + ", step " + std::to_string(k));
      ASSERT_TRUE(session.Present(WipeStep(screen, image, up, k)));
      EXPECT_LE(session.last.size(), 300u);
    }
  }
}

// The viewer's prose moves inside rows 3-22. libvterm shows that what
// scrolled held those rows and left the title and the status row alone (the
// blank rows between may go with the prose), by the amount in all.
TEST_P(ScrollMethodTest, ViewerScrollsMoveOnlyTheProseRegion) {
  const MethodCase test = GetParam();
  const std::vector<std::string> prose = Prose(300, 21);
  const int title = 0 + test.originRow, status = 24 + test.originRow;
  const int proseTop = 3 + test.originRow, proseBottom = 22 + test.originRow;
  Session session(test);
  int top = 100;
  ASSERT_TRUE(session.Present(ViewerScreen(prose, top)));
  session.terminal.TakeScrolls();
  const int amounts[] = {1, -1, 16, -16, 16, 1, -16, -1};
  for (size_t step = 0; step < std::size(amounts); ++step) {
    const int amount = amounts[step];
    top += amount;
    SCOPED_TRACE("by " + std::to_string(amount) + " to line " + std::to_string(top));
    ASSERT_TRUE(session.Present(ViewerScreen(prose, top)));
    const std::vector<ScrollRecord> scrolls = session.terminal.TakeScrolls();
    int moved = 0;
    for (const ScrollRecord& scroll : scrolls) {
      EXPECT_TRUE(scroll.top > title && scroll.top <= proseTop && scroll.bottom >= proseBottom &&
                  scroll.bottom < status)
          << "rows " << scroll.top << "-" << scroll.bottom;
      moved += scroll.amount;
    }
    EXPECT_EQ(moved, amount);
    if (step < 4)
      std::printf("%s, 80 x %d: scroll by %+d sends %zu bytes\n", RowOf(test.method).name,
                  test.rows, amount, session.last.size());
  }
}

// Every colour changes at every step: nothing scrolls, everything is right.
TEST_P(ScrollMethodTest, FadeOutAndIn) {
  const Frame frame = ViewerScreen(Prose(40, 7), 0);
  Session session(GetParam());
  ASSERT_TRUE(session.Present(frame));
  for (const int level : {54, 45, 36, 27, 18, 9, 0, 9, 18, 27, 36, 45, 54, 63}) {
    SCOPED_TRACE("level " + std::to_string(level));
    ASSERT_TRUE(session.Present(FadedTo(frame, level)));
    EXPECT_TRUE(session.terminal.TakeScrolls().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, ScrollMethodTest,
                         ::testing::Values(MethodCase{ScrollMethod::ScrollUpDown, 25, 0},
                                           MethodCase{ScrollMethod::ScrollUpDown, 24, -1},
                                           MethodCase{ScrollMethod::LineFeed, 25, 0},
                                           MethodCase{ScrollMethod::LineFeed, 24, -1},
                                           MethodCase{ScrollMethod::InsertDelete, 25, 0},
                                           MethodCase{ScrollMethod::InsertDelete, 24, -1}),
                         [](const ::testing::TestParamInfo<MethodCase>& info) {
                           return std::string(RowOf(info.param.method).name) + "_80x" +
                                  std::to_string(info.param.rows);
                         });

// The two decodings differ exactly where bytes lean on an erase: the check
// above that both show the frame is not empty.
TEST(DecodedTerminalTest, BceAndNoBceDifferOnlyForErasedCells) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* fault;  // the mismatch expected, "" for none
  };
  const Case cases[] = {
      {"blue written", "\x1b[48;2;0;0;170m    \r\n    ", ""},
      {"blue erased", "\x1b[48;2;0;0;170m\x1b[2J", "background (no bce)"},
      {"blue scrolled in", "\x1b[48;2;0;0;170m    \r\n    \x1b[S", "background (no bce)"},
  };
  Frame blue;
  blue.columns = 4, blue.rows = 2;
  blue.cells.assign(8, Cell{' ', Black, Blue});
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    DecodedTerminal terminal(4, 2);
    terminal.Feed(test.bytes);
    const std::string mismatch = terminal.Mismatch(blue, 0, 0);
    if (*test.fault == '\0')
      EXPECT_EQ(mismatch, "");
    else
      EXPECT_NE(mismatch.find(test.fault), std::string::npos) << mismatch;
  }
}

}  // namespace
}  // namespace qm
