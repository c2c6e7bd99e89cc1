// The whole road of a reading on the test host, in a child process: the
// first menu, each article opened from its row, the brackets back on the
// row read last, the timeline of fades and wipes, and the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "issue/catalogue.hpp"
#include "screen/screen_services.hpp"
#include "shell/menu_screen.hpp"
#include "shell/viewer_frame.hpp"
#include "tests/support/pc_fixture.hpp"
#include "tests/support/run_program.hpp"

namespace qm {
namespace {

using testing::RunProgram;
using testing::RunRecord;

constexpr size_t IssueBlocks = 2546;

std::vector<std::string> Arguments(std::initializer_list<std::string> list) {
  return list;
}

// The menu screen with the brackets on row (6 to 18) and no cursor; erased
// brackets may be in either white or light grey.
void ExpectMenuWithBracketsOn(const PresentedFrame& frame, int row) {
  EXPECT_TRUE(frame.cursorStart & 0x20) << "the cursor is hidden in the menu";
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      const size_t at = static_cast<size_t>((r - 1) * 160 + (c - 1) * 2);
      const bool bracketCell = r >= 6 && r <= 18 && (c == 42 || c == 80);
      if (bracketCell && r == row) {
        ASSERT_EQ(frame.screen[at], c == 42 ? '[' : ']') << c << "," << r;
        ASSERT_EQ(frame.screen[at + 1], 0x08) << c << "," << r;
      } else if (bracketCell) {
        ASSERT_EQ(frame.screen[at], ' ') << c << "," << r;
      } else {
        ASSERT_EQ(frame.screen[at], MenuScreen[at]) << c << "," << r;
        ASSERT_EQ(frame.screen[at + 1], MenuScreen[at + 1]) << c << "," << r;
      }
    }
}

// Step k of a wipe over the screen under: k rows of image, the rest as it was.
// A rising image shows its top k rows at the bottom; one coming down, its
// bottom k rows at the top.
void ExpectWipeStep(const PresentedFrame& frame, const PresentedFrame& under,
                    const ScreenImage& image, uint8_t direction, int k) {
  for (int row = 1; row <= 25; ++row) {
    const int imageRow = direction == WipeUp ? row - (25 - k) : row + (25 - k);
    const bool fromImage = direction == WipeUp ? row > 25 - k : row <= k;
    const uint8_t* want =
        fromImage ? image.data() + (imageRow - 1) * 160 : under.screen.data() + (row - 1) * 160;
    ASSERT_TRUE(std::equal(want, want + 160, frame.screen.begin() + (row - 1) * 160))
        << "step " << k << ", row " << row
        << (fromImage ? " of the image" : " of the screen under");
  }
}

class MainMenuTest : public testing::PcTest {
 protected:
  // The article texts as the store builds them, to compare screens with.
  MainMenuTest() { BuildIssue(); }

  void ExpectArticleAt(const PresentedFrame& frame, int k, int topLine) {
    const CatalogueEntry& entry = IssueCatalogue[static_cast<size_t>(k)];
    const std::string heading = entry.heading.Str();
    EXPECT_EQ(RunRecord::RowText(frame, 2).substr(16, heading.size()), heading) << k;
    EXPECT_EQ(RunRecord::AttrAt(frame, 17, 2), 0x79) << k;
    for (int row = 4; row <= 23; ++row) {
      const int line = topLine + row - 4;
      std::string expected(80, ' ');
      if (line <= entry.lineCount) {
        const std::string text = entry.lines[line - 1]->Str();
        expected.replace(0, text.size(), text);
      }
      ASSERT_EQ(RunRecord::RowText(frame, row), expected) << "article " << k << " row " << row;
    }
  }
};

TEST_F(MainMenuTest, EachRowOpensItsArticleAndTheMenuComesBackOnThatRow) {
  for (int k = 1; k <= ArticleCount; ++k) {
    SCOPED_TRACE("row of article " + std::to_string(k));
    std::vector<std::string> args = {"--key-reads-only"};
    for (int i = 1; i < k; ++i) args.insert(args.end(), {"--ext", "80"});
    args.insert(args.end(), {"--key", "13", "--ext", "79", "--key", "27", "--key", "27"});
    const RunRecord run = RunProgram(args);
    EXPECT_EQ(run.exitCode, 0);
    // An extended key is two key reads: its 0, then its scan code.
    const auto reads = run.KeyReads();
    const auto read = [&](int i) -> const PresentedFrame& {
      return *reads[static_cast<size_t>(i)];
    };
    ASSERT_EQ(reads.size(), static_cast<size_t>(2 * k + 3));
    ExpectMenuWithBracketsOn(read(0), 6);
    ExpectMenuWithBracketsOn(read(2 * k - 2), k + 5);
    const PresentedFrame& opened = read(2 * k - 1);
    ExpectArticleAt(opened, k, 1);
    EXPECT_EQ(RunRecord::RowText(opened, 25).substr(16, 4), "   1");
    const PresentedFrame& atEnd = read(2 * k + 1);
    const uint16_t lineCount = IssueCatalogue[static_cast<size_t>(k)].lineCount;
    EXPECT_EQ(RunRecord::RowText(atEnd, 25).substr(16, 4), NumberText(lineCount, 4).Str());
    ExpectArticleAt(atEnd, k, lineCount);
    ExpectMenuWithBracketsOn(read(2 * k + 2), k + 5);
    EXPECT_EQ(opened.heapBlocks, IssueBlocks) << "no menu item lives while an article is shown";
    EXPECT_EQ(reads[0]->heapBlocks, IssueBlocks + 13);
  }
}

TEST_F(MainMenuTest, TheTimelineOfOneReading) {
  const RunRecord run = RunProgram(Arguments({"--key", "13", "--key", "27", "--key", "27"}));
  ASSERT_EQ(run.exitCode, 0);
  const auto& f = run.frames;
  // Fade out and fade in of the start, 3 ms a level.
  for (size_t i = 0; i < 128; ++i) ASSERT_EQ(f[i].timeMs, 3 * i) << i;
  EXPECT_EQ(f[63].palette[7], (DacEntry{0, 0, 0}));
  EXPECT_EQ(f[127].palette[7], (DacEntry{42, 42, 42}));
  ASSERT_TRUE(f[128].atKeyRead);
  EXPECT_EQ(f[128].timeMs, 384u);
  // The viewer rises in 26 steps, waiting 25 down to 0 ms; then the menu
  // comes down the same way after Esc.
  uint64_t t = 384;
  for (size_t base : {129u, 156u}) {
    for (size_t k = 0; k < 26; ++k) {
      ASSERT_FALSE(f[base + k].atKeyRead) << base + k;
      ASSERT_EQ(f[base + k].timeMs, t) << base + k;
      t += 25 - k;
    }
    ASSERT_TRUE(f[base + 26].atKeyRead);
    EXPECT_EQ(f[base + 26].timeMs, t);
  }
  EXPECT_EQ(f[155].timeMs, 709u);
  for (int k = 0; k < 26; ++k) {
    ExpectWipeStep(f[129 + k], f[128], ViewerFrame, WipeUp, k);
    ExpectWipeStep(f[156 + k], f[155], MenuScreen, WipeDown, k);
  }
  ExpectMenuWithBracketsOn(f[182], 6);
  // Esc in the menu: straight to the exit screen, no wipe.
  EXPECT_EQ(f[183].screen, f[182].screen);
  EXPECT_EQ(f[183].timeMs, f[182].timeMs);
  EXPECT_EQ(run.frames.size(), 183u + 128 + 1);
  // Hidden from the menu's first key read until the credits' mode set.
  for (size_t i = 128; i < 183 + 64; ++i) ASSERT_TRUE(f[i].cursorStart & 0x20) << i;
}

TEST_F(MainMenuTest, AThousandReadingsLeaveTheHeapAsOneDoes) {
  const RunRecord run = RunProgram(
      Arguments({"--key-reads-only", "--repeat", "1000", "13", "27", "--end", "--key", "27"}));
  ASSERT_EQ(run.exitCode, 0);
  const auto reads = run.KeyReads();
  ASSERT_EQ(reads.size(), 2001u);
  size_t most = 0;
  for (size_t i = 0; i < reads.size(); ++i) {
    most = std::max(most, reads[i]->heapBlocks);
    const bool inViewer = i % 2 == 1;
    ASSERT_EQ(reads[i]->heapBlocks, inViewer ? IssueBlocks : IssueBlocks + 13) << "key read " << i;
  }
  EXPECT_EQ(most, IssueBlocks + 13);
  EXPECT_EQ(reads[2]->heapInUse, reads[2000]->heapInUse);
  ExpectMenuWithBracketsOn(*reads[2000], 6);
}

}  // namespace
}  // namespace qm
