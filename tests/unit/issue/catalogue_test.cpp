// The issue store: the catalogue's rows and headings, the line tables as
// built on the heap, and what building them costs.
#include <gtest/gtest.h>

#include <string_view>

#include "issue/article_module.hpp"
#include "issue/catalogue.hpp"
#include "tests/support/pc_fixture.hpp"

namespace qm {
namespace {

using testing::PcTest;

struct Row {
  const char* numberText;
  const char* title;
  uint16_t lineCount;
};

// number - 1: numberText, title, lineCount
const Row Rows[ArticleCount] = {
    {"1", "QLM Magazine Editors Note", 127},
    {"2", "Hacking The VMBs of SPA Officials", 69},
    {"3", "PCC Second Release", 594},
    {"4", "QLM Shorts", 302},
    {"5", "QLM News", 254},
    {"6", "Meridian Mail", 323},
    {"7", "Digital Telephony Passes", 130},
    {"8", "Hack-Tic, Techno-Anarchist Mag Dead", 106},
    {"9", "Tarrow The Man", 105},
    {"1o", "Growing Some Ganja!", 99},
    {"11", "Scans of 5i8-462-xxxx", 172},
    {"12", "Another Phat Carding Scheme", 155},
    {"13", "A List of sites at VOXCOR.EXAMPLE", 110},
};

TEST(CatalogueTest, EveryRowHasItsNumberTitleHeadingAndLineCount) {
  size_t longest = 0;
  int longestNumber = 0;
  for (int k = 1; k <= ArticleCount; ++k) {
    const CatalogueEntry& entry = IssueCatalogue[k];
    const Row& row = Rows[k - 1];
    EXPECT_EQ(entry.number, k);
    EXPECT_EQ(entry.numberText.View(), row.numberText) << k;
    EXPECT_EQ(entry.title.View(), row.title) << k;
    EXPECT_EQ(entry.lineCount, row.lineCount) << k;
    const std::string heading =
        std::string("ARTiCLE ") + row.numberText + " of 13 [\x04] " + row.title;
    EXPECT_EQ(entry.heading.View(), heading) << k;
    if (entry.heading.length > longest) longest = entry.heading.length, longestNumber = k;
  }
  EXPECT_EQ(longest, 55u);
  EXPECT_EQ(longestNumber, 8);
  EXPECT_EQ(IssueCatalogue[10].heading.View(),
            std::string_view("ARTiCLE 1o of 13 [\x04] Growing Some Ganja!"));
}

class IssueStoreTest : public PcTest {};

TEST_F(IssueStoreTest, BuildingTheIssueFillsEveryTableAndCostsWhatItShould) {
  BuildIssue();
  uint32_t lines = 0;
  for (int k = 1; k <= ArticleCount; ++k) {
    const CatalogueEntry& entry = IssueCatalogue[k];
    for (uint16_t i = 0; i < entry.lineCount; ++i) {
      ASSERT_NE(entry.lines[i], nullptr) << "article " << k << " line " << i + 1;
      ASSERT_LE(entry.lines[i]->length, LineCapacity);
    }
    lines += entry.lineCount;
  }
  EXPECT_EQ(lines, 2546u);
  EXPECT_EQ(pc.heap.BlockCount(), 2546u);
  EXPECT_EQ(pc.heap.Requested(), 206226u);
  EXPECT_EQ(pc.heap.InUse(), 224048u);
  // The code-4 marker is a byte of the text, as in article 1's contents.
  EXPECT_EQ(IssueCatalogue[1].lines[79]->View().substr(0, 20),
            std::string_view("ARTiCLE  1 of 13 [\x04]"));
}

TEST_F(IssueStoreTest, LinesAreStoredAsGivenUpToTheirCapacity) {
  const std::string eighty(80, 'e');
  const std::string longer = std::string(80, 'l') + "ost";
  const std::string_view content[] = {"", "   ", eighty, longer, std::string_view("\x04 \xCD", 3)};
  ArticleLine* table[5] = {};
  const size_t before = pc.heap.InUse();
  BuildLineTable(content, table, 5);
  EXPECT_EQ(pc.heap.InUse() - before, 5 * 88u) << "81 bytes rounded to 88";
  EXPECT_EQ(table[0]->length, 0);
  EXPECT_EQ(table[1]->View(), "   ") << "spaces are kept";
  EXPECT_EQ(table[2]->View(), eighty);
  EXPECT_EQ(table[3]->View(), std::string(80, 'l')) << "the first 80 characters";
  EXPECT_EQ(table[4]->View(), std::string_view("\x04 \xCD", 3));
}

}  // namespace
}  // namespace qm
