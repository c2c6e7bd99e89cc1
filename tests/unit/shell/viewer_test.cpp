// The article viewer on the test host: the slide-in and the opening window,
// each key at the top, in the middle and at the end, the meter, long lines,
// the done flag, the last key, the hidden cursor and an article with no lines.
#include "shell/viewer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu/menu_state.hpp"
#include "screen/screen_services.hpp"
#include "shell/viewer_frame.hpp"
#include "tests/support/pc_fixture.hpp"

namespace qm {
namespace {

using testing::PcTest;

struct Key {
  bool extended;
  uint8_t code;
};
constexpr Key Esc{false, 27};
constexpr Key Home{true, 71};
constexpr Key Up{true, 72};
constexpr Key PgUp{true, 73};
constexpr Key Left{true, 75};
constexpr Key Right{true, 77};
constexpr Key End{true, 79};
constexpr Key Down{true, 80};
constexpr Key PgDn{true, 81};
constexpr Key MovingKeys[] = {Home, Up, PgUp, Left, Right, End, Down, PgDn};

// The capital letter with the key's code.
Key AsLetter(Key key) {
  return {false, key.code};
}

const char* const Heading = "ARTiCLE 2 of 13 [\x04] Hacking The VMBs of SPA Officials";

// An article of numbered lines of different lengths, some indented.
class TestArticle {
 public:
  explicit TestArticle(int count) {
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i)
      texts.push_back(std::string(static_cast<size_t>(i % 3), ' ') + "line " + std::to_string(i));
    Build(texts);
  }
  explicit TestArticle(const std::vector<std::string>& texts) { Build(texts); }
  TestArticle(const TestArticle&) = delete;  // the table points into lines_
  TestArticle& operator=(const TestArticle&) = delete;

  ArticleLine* const* Lines() const { return table_.data(); }
  uint16_t Count() const { return static_cast<uint16_t>(lines_.size()); }
  std::string TextOf(int line) const { return lines_[static_cast<size_t>(line - 1)].Str(); }

 private:
  void Build(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) lines_.emplace_back(std::string_view(text));
    for (ArticleLine& line : lines_) table_.push_back(&line);
  }
  std::vector<ArticleLine> lines_;
  std::vector<ArticleLine*> table_;
};

class ViewArticleTest : public PcTest {
 protected:
  void SetUp() override {
    menuState = MenuState{};
    HideCursor();  // as the main menu loop leaves it
  }

  void Press(Key key) { key.extended ? host.AddExtended(key.code) : host.AddCode(key.code); }
  // From line 1 down to line top with PgDn and Down.
  void GoTo(int top) {
    for (int k = 0; k < (top - 1) / 16; ++k) Press(PgDn);
    for (int k = 0; k < (top - 1) % 16; ++k) Press(Down);
  }
  void View(const TestArticle& article, uint8_t column = HeadingColumn) {
    ViewArticle(article.Lines(), article.Count(), Heading, column);
  }
  const uint8_t* Screen() const { return pc.video.memory.data(); }

  static uint8_t Char(const uint8_t* screen, int column, int row) {
    return screen[(row - 1) * 160 + (column - 1) * 2];
  }
  static uint8_t Attr(const uint8_t* screen, int column, int row) {
    return screen[(row - 1) * 160 + (column - 1) * 2 + 1];
  }
  static uint8_t FrameChar(int column, int row) { return Char(ViewerFrame.data(), column, row); }
  static uint8_t FrameAttr(int column, int row) { return Attr(ViewerFrame.data(), column, row); }

  // The lit cells of the meter, or -1 if it is not lit cells then unlit ones.
  static int LitCellsShown(const uint8_t* screen) {
    int lit = 0;
    while (lit < 10 && Attr(screen, 66 + lit, 25) == 0x5F) ++lit;
    for (int column = 66; column <= 75; ++column) {
      if (Char(screen, column, 25) != ' ') return -1;
      if (column >= 66 + lit && Attr(screen, column, 25) != 0x07) return -1;
    }
    return lit;
  }

  // The viewer at top line top: heading, window, number, and the frame in
  // every other cell but the meter's.
  static ::testing::AssertionResult ShowsView(const uint8_t* screen, const TestArticle& article,
                                              int top, uint8_t headingColumn = HeadingColumn) {
    const std::string heading = Heading;
    const std::string number = NumberText(top, 4).Str();
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        uint8_t ch = FrameChar(column, row);
        uint8_t attr = FrameAttr(column, row);
        const int headingIndex = column - headingColumn;
        if (row == 2 && headingIndex >= 0 && headingIndex < static_cast<int>(heading.size())) {
          ch = static_cast<uint8_t>(heading[static_cast<size_t>(headingIndex)]);
          attr = 0x79;
        } else if (row >= 4 && row <= 23) {
          const int line = top + row - 4;
          const std::string text = line <= article.Count() ? article.TextOf(line) : "";
          const size_t index = static_cast<size_t>(column - 1);
          ch = index < text.size() ? static_cast<uint8_t>(text[index]) : ' ';
          attr = 0x07;
        } else if (row == 25 && column >= 17 && column <= 20) {
          ch = static_cast<uint8_t>(number[static_cast<size_t>(column - 17)]);
          attr = 0x0F;
        } else if (row == 25 && column >= 66 && column <= 75) {
          continue;
        }
        if (Char(screen, column, row) != ch || Attr(screen, column, row) != attr) {
          return ::testing::AssertionFailure()
                 << "top line " << top << ": row " << row << " column " << column << " holds '"
                 << static_cast<char>(Char(screen, column, row)) << "' in "
                 << +Attr(screen, column, row) << ", expected '" << static_cast<char>(ch) << "' in "
                 << +attr;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<const PresentedFrame*> KeyReadFrames() const {
    std::vector<const PresentedFrame*> frames;
    for (const PresentedFrame& frame : host.Frames())
      if (frame.atKeyRead) frames.push_back(&frame);
    return frames;
  }
};

TEST_F(ViewArticleTest, TheFrameRisesInTwentySixStepsThenTheFirstWindowShows) {
  for (int cell = 0; cell < 2000; ++cell) Poke(cell % 80, cell / 80, 'x', 0x1E);
  const TestArticle article(69);
  Press(Esc);
  View(article);

  const auto& frames = host.Frames();
  ASSERT_EQ(frames.size(), 27u) << "26 wipe steps and one key read";
  uint64_t time = 0;
  for (int k = 0; k <= 25; ++k) {
    const PresentedFrame& frame = frames[static_cast<size_t>(k)];
    EXPECT_FALSE(frame.atKeyRead) << "step " << k;
    EXPECT_EQ(frame.timeMs, time) << "step " << k;
    time += static_cast<uint64_t>(25 - k);
    for (int row = 1; row <= 25; ++row) {
      const int frameRow = row - (25 - k);  // the frame's row k rows up from the bottom
      for (int column = 1; column <= 80; ++column) {
        const uint8_t ch = frameRow >= 1 ? FrameChar(column, frameRow) : 'x';
        const uint8_t attr = frameRow >= 1 ? FrameAttr(column, frameRow) : 0x1E;
        ASSERT_EQ(Char(frame.screen.data(), column, row), ch)
            << "step " << k << " row " << row << " column " << column;
        ASSERT_EQ(Attr(frame.screen.data(), column, row), attr)
            << "step " << k << " row " << row << " column " << column;
      }
    }
  }
  const PresentedFrame& opening = frames.back();
  EXPECT_TRUE(opening.atKeyRead);
  EXPECT_EQ(opening.timeMs, 325u);
  EXPECT_EQ(host.NowMs(), 325u);
  EXPECT_TRUE(ShowsView(opening.screen.data(), article, 1));
  EXPECT_EQ(LitCellsShown(opening.screen.data()), 0);
  EXPECT_EQ(opening.cursorColumn, 75) << "behind the meter";
  EXPECT_EQ(opening.cursorRow, 24);
}

TEST_F(ViewArticleTest, TheHeadingStartsAtTheGivenColumn) {
  const TestArticle article(30);
  for (uint8_t column : {17, 3, 20}) {
    Press(Esc);
    View(article, column);
    EXPECT_TRUE(ShowsView(Screen(), article, 1, column)) << "column " << +column;
  }
}

struct KeyCase {
  const char* name;
  int lineCount;
  int start;
  Key key;
  int top;
};

TEST_F(ViewArticleTest, EachKeyMovesTheWindowAsItsCodeSays) {
  const KeyCase cases[] = {
      {"Home at the top", 100, 1, Home, 1},         {"Home in the middle", 100, 50, Home, 1},
      {"Home at the end", 100, 100, Home, 1},       {"Up at the top", 100, 1, Up, 1},
      {"Up in the middle", 100, 50, Up, 49},        {"Up at the end", 100, 100, Up, 99},
      {"PgUp at the top", 100, 1, PgUp, 1},         {"PgUp from 10", 100, 10, PgUp, 1},
      {"PgUp from 17", 100, 17, PgUp, 1},           {"PgUp in the middle", 100, 50, PgUp, 34},
      {"PgUp at the end", 100, 100, PgUp, 84},      {"Left at the top", 100, 1, Left, 1},
      {"Left in the middle", 100, 50, Left, 49},    {"Left at the end", 100, 100, Left, 99},
      {"Right at the top", 100, 1, Right, 2},       {"Right in the middle", 100, 50, Right, 51},
      {"Right at the end", 100, 100, Right, 100},   {"End at the top", 100, 1, End, 100},
      {"End in the middle", 100, 50, End, 100},     {"End at the end", 100, 100, End, 100},
      {"Down at the top", 100, 1, Down, 2},         {"Down in the middle", 100, 50, Down, 51},
      {"Down at the end", 100, 100, Down, 100},     {"PgDn at the top", 100, 1, PgDn, 17},
      {"PgDn in the middle", 100, 50, PgDn, 66},    {"PgDn 17 from the end", 100, 83, PgDn, 99},
      {"PgDn 16 from the end", 100, 84, PgDn, 100}, {"PgDn 15 from the end", 100, 85, PgDn, 100},
      {"PgDn at the end", 100, 100, PgDn, 100},     {"PgDn in a short article", 12, 1, PgDn, 12},
      {"End in a short article", 12, 1, End, 12},   {"Up in a short article", 12, 12, Up, 11},
  };
  host.recordFrames = false;
  for (const KeyCase& c : cases) {
    const TestArticle article(c.lineCount);
    for (const Key key : {c.key, AsLetter(c.key)}) {
      const char* how = key.extended ? "extended" : "capital letter";
      GoTo(c.start);
      Press(key);
      Press(Esc);
      View(article);
      EXPECT_EQ(host.StepsLeft(), 0u) << c.name << ", " << how;
      EXPECT_TRUE(ShowsView(Screen(), article, c.top)) << c.name << ", " << how;
      if (c.top == c.lineCount) {
        EXPECT_EQ(LitCellsShown(Screen()), 10) << c.name << ", " << how;
      }
    }
  }
}

TEST_F(ViewArticleTest, SmallLettersAndOtherCodesLeaveTheWindowWhereItIs) {
  const TestArticle article(100);
  const Key keys[] = {{false, 'g'}, {false, 'h'}, {false, 'i'}, {false, 'k'}, {false, 'm'},
                      {false, 'o'}, {false, 'p'}, {false, 'q'}, {false, 'A'}, {false, '2'},
                      {false, 13},  {true, 0x3B}, {true, 0x4A}, {true, 0x53}};
  host.recordFrames = false;
  for (const Key key : keys) {
    GoTo(50);
    Press(key);
    Press(Esc);
    View(article);
    EXPECT_TRUE(ShowsView(Screen(), article, 50))
        << (key.extended ? "extended " : "code ") << +key.code;
  }
}

TEST_F(ViewArticleTest, KeysThatCannotMoveAtLineOneRedrawTheSameScreen) {
  const TestArticle article(40);
  for (const Key key : {Up, Left, PgUp, Home}) {
    Press(key);
    Press(AsLetter(key));
  }
  Press(Esc);
  View(article);
  const auto reads = KeyReadFrames();
  ASSERT_EQ(reads.size(), 13u);
  for (const PresentedFrame* frame : reads)
    EXPECT_TRUE(ShowsView(frame->screen.data(), article, 1)) << "at " << frame->timeMs << " ms";
}

struct MeterCase {
  int lineCount;
  int top;
  int litCells;
};

TEST_F(ViewArticleTest, TheMeterLightsOneCellPerTenthOfTheWayTheTopLineHasCome) {
  const MeterCase cases[] = {
      {69, 1, 0},   {69, 6, 0},   {69, 7, 1},     {69, 35, 5},  {69, 68, 9},   {69, 69, 10},
      {594, 59, 0}, {594, 60, 1}, {594, 594, 10}, {110, 11, 1}, {110, 109, 9}, {110, 110, 10},
  };
  host.recordFrames = false;
  for (const MeterCase& c : cases) {
    const TestArticle article(c.lineCount);
    GoTo(c.top);
    Press(Esc);
    View(article);
    EXPECT_EQ(LitCellsShown(Screen()), c.litCells) << c.lineCount << " lines, top " << c.top;
    EXPECT_TRUE(ShowsView(Screen(), article, c.top)) << c.lineCount << " lines";
  }
}

TEST_F(ViewArticleTest, AnEightyCharacterLineFillsItsRowAndNoMore) {
  std::string full;
  for (int k = 0; k < 80; ++k) full += static_cast<char>('A' + k % 26);
  std::vector<std::string> texts(30, "short");
  texts[4] = full;   // line 5, row 8 at first
  texts[19] = full;  // line 20, the window's last row at first
  texts[20] = full;  // line 21, comes onto the last row after Down
  const TestArticle article(texts);
  Press(Down);
  Press(Esc);
  View(article);
  const auto reads = KeyReadFrames();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_TRUE(ShowsView(reads[0]->screen.data(), article, 1));
  EXPECT_TRUE(ShowsView(Screen(), article, 2));
  EXPECT_EQ(Char(Screen(), 80, 7), 'B');
  EXPECT_EQ(Attr(Screen(), 80, 7), 0x07);
}

TEST_F(ViewArticleTest, DoneIsFalseOnReturnWhateverItWasOnEntry) {
  const TestArticle article(30);
  for (bool onEntry : {false, true}) {
    menuState.done = onEntry;
    Press(Down);
    Press(Esc);
    View(article);
    EXPECT_FALSE(menuState.done) << "done on entry " << onEntry;
    EXPECT_EQ(host.StepsLeft(), 0u) << "done on entry " << onEntry;
    EXPECT_TRUE(ShowsView(Screen(), article, 2)) << "done on entry " << onEntry;
  }
}

struct LastKeyCase {
  Key key;
  uint8_t lastKey;
};

TEST_F(ViewArticleTest, LastKeyHoldsTheCodeActedOnNotTheExtendedPrefix) {
  const LastKeyCase cases[] = {
      {Home, 71},           {AsLetter(Home), 71}, {PgDn, 81},        {{false, 'q'}, 'q'},
      {{true, 0x3B}, 0x3B}, {{false, 'A'}, 'A'},  {{false, 13}, 13},
  };
  const TestArticle article(50);
  for (const LastKeyCase& c : cases) {
    Press(c.key);
    EXPECT_THROW(View(article), TestHost::ScriptEnded);
    EXPECT_EQ(menuState.lastKey, c.lastKey)
        << (c.key.extended ? "extended " : "code ") << +c.key.code;
  }
  menuState.lastKey = 99;
  host.AddCode(0);  // a prefix whose scan code never comes
  EXPECT_THROW(View(article), TestHost::ScriptEnded);
  EXPECT_EQ(menuState.lastKey, 99) << "the 0 itself is never stored";
  Press(Esc);
  View(article);
  EXPECT_EQ(menuState.lastKey, 27);
}

TEST_F(ViewArticleTest, TheCursorIsNeverShown) {
  const TestArticle article(69);
  const uint8_t start = pc.video.cursorStart;
  const uint8_t end = pc.video.cursorEnd;
  for (const Key key : MovingKeys) Press(key);
  Press(Esc);
  View(article);
  ASSERT_FALSE(host.Frames().empty());
  for (const PresentedFrame& frame : host.Frames()) {
    EXPECT_EQ(frame.cursorStart, start) << "at " << frame.timeMs << " ms";
    EXPECT_EQ(frame.cursorEnd, end) << "at " << frame.timeMs << " ms";
  }
  EXPECT_TRUE(pc.video.CursorHidden());
}

TEST_F(ViewArticleTest, AnArticleWithNoLinesDrawsNoneAndOnlyEscActs) {
  for (const Key key : MovingKeys) {
    Press(key);
    Press(AsLetter(key));
  }
  Press(Esc);
  const TestArticle empty(0);
  ViewArticle(nullptr, 0, Heading, HeadingColumn);  // no entry may be read
  EXPECT_EQ(host.StepsLeft(), 0u);
  EXPECT_FALSE(menuState.done);
  const auto reads = KeyReadFrames();
  ASSERT_EQ(reads.size(), 25u);
  for (size_t k = 0; k < reads.size(); ++k) {
    EXPECT_TRUE(ShowsView(reads[k]->screen.data(), empty, 1)) << "key read " << k;
    EXPECT_EQ(LitCellsShown(reads[k]->screen.data()), 0) << "key read " << k;
  }
}

}  // namespace
}  // namespace qm
