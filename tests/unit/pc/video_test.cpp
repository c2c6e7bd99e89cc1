// Video memory's writes: a text written as runs leaves memory, cursor and
// scrolling as the teletype's code-at-a-time path does, in every mode and
// from every place the cursor can stand; and a write marks a row only when
// a cell of it changes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pc/video.hpp"

namespace qm {
namespace {

struct Start {
  const char* name;
  uint16_t mode;
  int column;  // 0-based, as the BIOS call takes it
  int row;
};

// name, mode, column, row
const Start Starts[] = {
    {"home, 80 x 25", 3, 0, 0},
    {"mid-row", 3, 37, 11},
    {"last column of the last row", 3, 79, 24},
    {"last row", 3, 5, 24},
    {"beyond the last column", 3, 130, 4},
    {"below the last row", 3, 10, 40},
    {"40 columns", 1, 30, 24},
    {"50 rows", 3 | Font8x8, 70, 49},
};

// Texts of glyphs and the codes the teletype acts on, long enough to wrap
// and scroll.
std::string RandomText(std::mt19937& random) {
  static constexpr char Codes[] = {7, 8, 10, 13};
  std::string text;
  const int length = static_cast<int>(random() % 400);
  for (int k = 0; k < length; ++k) {
    const unsigned pick = random() % 16;
    text += pick == 0 ? Codes[random() % 4] : static_cast<char>(random() % 256);
  }
  return text;
}

void Prepare(Video& video, const Start& start, std::mt19937& random) {
  video.SetMode(start.mode, 50);
  for (size_t i = 0; i < video.Rows() * Video::RowBytes; ++i)
    video.memory[i] = static_cast<uint8_t>(random());
  video.SetCursorPosition(static_cast<uint8_t>(start.column), static_cast<uint8_t>(start.row));
}

// Each start twice: with every row marked (as the mode set leaves them, so
// runs are stored without a compare) and with none (compared first).
TEST(VideoTest, TextWrittenAsRunsIsTheTeletypesCellForCell) {
  for (const bool marked : {true, false}) {
    for (const Start& start : Starts) {
      std::mt19937 random(2024);
      for (int round = 0; round < 40; ++round) {
        const std::string text = RandomText(random);
        const auto attr = static_cast<uint8_t>(random());
        Video runs, teletype, codes;  // codes: one WriteCode a code
        std::mt19937 fill(static_cast<unsigned>(round));
        Prepare(runs, start, fill);
        fill.seed(static_cast<unsigned>(round));
        Prepare(teletype, start, fill);
        fill.seed(static_cast<unsigned>(round));
        Prepare(codes, start, fill);
        if (!marked) runs.ClearDirtyRows();
        if (!marked) codes.ClearDirtyRows();
        runs.WriteText(text.data(), text.size(), attr);
        for (char ch : text) teletype.Teletype(static_cast<uint8_t>(ch), attr);
        for (char ch : text) codes.WriteCode(static_cast<uint8_t>(ch), attr);
        const char* rows = marked ? "marked" : "unmarked";
        ASSERT_EQ(runs.memory, teletype.memory) << start.name << ", " << rows << ", round " << round;
        ASSERT_EQ(runs.cursorColumn, teletype.cursorColumn)
            << start.name << ", " << rows << ", round " << round;
        ASSERT_EQ(runs.cursorRow, teletype.cursorRow)
            << start.name << ", " << rows << ", round " << round;
        ASSERT_EQ(codes.memory, teletype.memory)
            << start.name << ", " << rows << ", round " << round << ", code by code";
        ASSERT_EQ(codes.cursorColumn, teletype.cursorColumn) << start.name << ", code by code";
        ASSERT_EQ(codes.cursorRow, teletype.cursorRow) << start.name << ", code by code";
      }
    }
  }
}

struct Write {
  const char* name;
  void (*write)(Video& video);
  uint64_t dirty;  // the rows it marks
};

// Rows 2 and 3 hold "abc" in 1E on blanks in 07.
void Ready(Video& video) {
  video.SetMode(3, 50);
  video.SetCursorPosition(0, 2);
  video.WriteText("abc", 3, 0x1E);
  video.SetCursorPosition(0, 3);
  video.WriteText("abc", 3, 0x1E);
  video.ClearDirtyRows();
}

TEST(VideoTest, AWriteMarksARowOnlyWhenACellOfItChanges) {
  const Write writes[] = {
      {"the same text again",
       [](Video& v) {
         v.SetCursorPosition(0, 2);
         v.WriteText("abc", 3, 0x1E);
       },
       0},
      {"the same glyph through the teletype",
       [](Video& v) {
         v.SetCursorPosition(1, 3);
         v.Teletype('b', 0x1E);
       },
       0},
      {"blanks over blanks", [](Video& v) { v.BlankCells(7, 0, 79, Video::BlankAttr); }, 0},
      {"a scroll of blank rows", [](Video& v) {
         v.SetCursorPosition(0, 24);
         v.WriteText("\n", 1, Video::BlankAttr);
       },
       1u << 1 | 1u << 3},  // row 2 takes the "abc" it holds
      {"one glyph another colour",
       [](Video& v) {
         v.SetCursorPosition(2, 2);
         v.Teletype('c', 0x1F);
       },
       1u << 2},
      {"a blank over text", [](Video& v) { v.BlankCells(3, 1, 1, 0x1E); }, 1u << 3},
      {"a wrap into the next row",
       [](Video& v) {
         v.SetCursorPosition(79, 5);
         v.WriteText("xy", 2, 0x07);
       },
       1u << 5 | 1u << 6},
  };
  for (const Write& write : writes) {
    Video video;
    Ready(video);
    write.write(video);
    EXPECT_EQ(video.DirtyRows(), write.dirty) << write.name;
  }
}

enum class Change : uint8_t { Nothing, Glyph, Attr };

struct Rewrite {
  const char* name;
  bool blank;  // BlankCells over the cells instead of the text again
  int column;
  int length;
  int at;  // the cell changed behind Video's back, from column
  Change change;
};

// A run over cells that all hold it but one: the compare must find that one
// wherever it falls among the words and the tail, and the run must put it
// back. Row 2 holds the run in 1E, written through the teletype.
TEST(VideoTest, ARunOverCellsThatDifferInOneMarksTheRowAndMendsIt) {
  // name, blank, column, length, at, change
  const Rewrite rewrites[] = {
      {"one glyph, its attribute", false, 0, 1, 0, Change::Attr},
      {"the last of four, its glyph", false, 0, 4, 3, Change::Glyph},
      {"the last of five, its attribute", false, 3, 5, 4, Change::Attr},
      {"the last of sixteen", false, 0, 16, 15, Change::Glyph},
      {"the last of seventeen, its attribute", false, 1, 17, 16, Change::Attr},
      {"the first of thirty-seven", false, 0, 37, 0, Change::Glyph},
      {"the middle of thirty-seven", false, 5, 37, 18, Change::Attr},
      {"the last of a whole row", false, 0, 80, 79, Change::Glyph},
      {"the same thirty-seven", false, 5, 37, 0, Change::Nothing},
      {"blanks, the last of three, its attribute", true, 0, 3, 2, Change::Attr},
      {"blanks, the last of a row's end", true, 9, 71, 70, Change::Attr},
      {"blanks, the fifth", true, 2, 40, 4, Change::Glyph},
      {"the same blanks", true, 2, 40, 0, Change::Nothing},
  };
  constexpr uint8_t Attr = 0x1E;
  // Each also on a row marked already, where the run is stored uncompared.
  for (const bool marked : {false, true}) {
    for (const Rewrite& rewrite : rewrites) {
      std::string text;
      for (int k = 0; k < rewrite.length; ++k)
        text += rewrite.blank ? ' ' : static_cast<char>('!' + k % 90);
      Video video;
      video.SetMode(3, 50);
      video.SetCursorPosition(static_cast<uint8_t>(rewrite.column), 2);
      for (char ch : text) video.Teletype(static_cast<uint8_t>(ch), Attr);
      const auto held = video.memory;
      const size_t cell = Video::Offset(rewrite.column + rewrite.at, 2);
      if (rewrite.change == Change::Glyph) video.memory[cell] ^= 0x40;
      if (rewrite.change == Change::Attr) video.memory[cell + 1] ^= 0x01;
      video.ClearDirtyRows();
      if (marked) {  // a glyph changed and put back: the row is marked, its cells as they were
        const uint8_t glyph = video.CharAt(79, 2), attr = video.AttrAt(79, 2);
        video.SetCursorPosition(79, 2);
        video.Teletype('#', 0x4F);
        video.SetCursorPosition(79, 2);
        video.Teletype(glyph, attr);
      }
      if (rewrite.blank) {
        video.BlankCells(2, rewrite.column, rewrite.column + rewrite.length - 1, Attr);
      } else {
        video.SetCursorPosition(static_cast<uint8_t>(rewrite.column), 2);
        video.WriteText(text.data(), text.size(), Attr);
      }
      const char* row = marked ? ", on a marked row" : "";
      const bool changed = marked || rewrite.change != Change::Nothing;
      EXPECT_EQ(video.DirtyRows(), changed ? 1u << 2 : 0u) << rewrite.name << row;
      EXPECT_EQ(video.memory, held) << rewrite.name << row;
    }
  }
}

// Every code at every place of texts of every length up to 40 (the short
// words, the sixteen-code blocks and the tail read again from the end), on
// glyphs of each kind: plain, below 14 (CP437's diamond), NUL, 255. Each
// text has exactly its length, so a read past it shows under the sanitizer.
TEST(VideoTest, AGlyphRunEndsAtTheFirstCodeThatActsAndOnlyThere) {
  const auto acts = [](unsigned code) { return code == 7 || code == 8 || code == 10 || code == 13; };
  // glyph around the code
  const uint8_t fillers[] = {'a', 4, 0, 0xFF, 14, 6, 9};
  for (const uint8_t filler : fillers) {
    for (size_t length = 0; length <= 40; ++length) {
      std::vector<uint8_t> text(length, filler);
      ASSERT_EQ(Video::GlyphRun(text.data(), length), length)
          << "no code that acts, length " << length << ", filler " << int{filler};
      for (size_t at = 0; at < length; ++at) {
        for (unsigned code = 0; code < 256; ++code) {
          text[at] = static_cast<uint8_t>(code);
          const size_t expected = acts(code) ? at : length;
          ASSERT_EQ(Video::GlyphRun(text.data(), length), expected)
              << "code " << code << " at " << at << " of " << length << ", filler "
              << int{filler};
          if (acts(code) && at + 1 < length) {  // a second one after it changes nothing
            text[length - 1] = 13;
            ASSERT_EQ(Video::GlyphRun(text.data(), length), at)
                << "code " << code << " at " << at << " then 13 at the end of " << length;
            text[length - 1] = filler;
          }
        }
        text[at] = filler;
      }
    }
  }
}

// Blanking from the cursor to the row's end is BlankCells from there, cell
// for cell and mark for mark: on marked rows and unmarked ones, after a
// blank in the same attribute and in another, from every place the cursor
// can stand, in 80 and 40 columns.
TEST(VideoTest, BlankingToTheRowsEndIsBlankCellsFromTheCursor) {
  for (const Start& start : Starts) {
    for (const bool marked : {true, false}) {
      for (const uint8_t before : {uint8_t{0x1E}, uint8_t{0x4F}}) {  // the last blank's attribute
        std::mt19937 random(7);
        Video direct, cells;
        for (Video* video : {&direct, &cells}) {
          random.seed(7);
          Prepare(*video, start, random);
          video->BlankCells(0, 0, 3, before);
          video->SetCursorPosition(static_cast<uint8_t>(start.column),
                                   static_cast<uint8_t>(start.row));
          if (!marked) video->ClearDirtyRows();
        }
        direct.BlankToRowEnd(0x1E);
        cells.BlankCells(start.row, start.column, cells.Columns() - 1, 0x1E);
        const std::string name = std::string(start.name) + (marked ? ", marked" : ", unmarked") +
                                 ", last blank in " + std::to_string(before);
        EXPECT_EQ(direct.memory, cells.memory) << name;
        EXPECT_EQ(direct.DirtyRows(), cells.DirtyRows()) << name;
        EXPECT_EQ(direct.cursorColumn, start.column) << name;
      }
    }
  }
}

}  // namespace
}  // namespace qm
