// The issue as built on the emulated heap, held to its layout: every
// article passes the layout checker, the issue's figures hold, and the
// checker names the fault in copies of real articles with one form damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "issue/catalogue.hpp"
#include "tests/support/layout_checker.hpp"
#include "tests/support/pc_fixture.hpp"

namespace qm {
namespace {

using testing::ArticleLines;
using testing::CheckArticle;
using testing::Cp437;
using testing::Describe;
using testing::Utf8;
using testing::Violations;

class LayoutIssue : public testing::PcTest {
 protected:
  void SetUp() override { BuildIssue(); }

  // Article k's lines as the store holds them.
  static ArticleLines BuiltLines(int k) {
    const CatalogueEntry& entry = IssueCatalogue[static_cast<size_t>(k)];
    ArticleLines lines;
    for (uint16_t i = 0; i < entry.lineCount; ++i) lines.emplace_back(entry.lines[i]->View());
    return lines;
  }
};

bool IsSpaceOnly(const std::string& line) {
  return !line.empty() && line.find_first_not_of(' ') == std::string::npos;
}

TEST_F(LayoutIssue, EveryArticleKeepsItsForms) {
  for (int k = 1; k <= ArticleCount; ++k) {
    const Violations found = CheckArticle(k, BuiltLines(k));
    EXPECT_TRUE(found.empty()) << "article " << k << ":\n" << Describe(found);
  }
}

struct ArticleFigures {
  int article;
  size_t lines;
  long eightyColumnLines;
};

constexpr ArticleFigures IssueFigures[] = {
    {1, 127, 0}, {2, 69, 0},  {3, 594, 8}, {4, 302, 2},  {5, 254, 2},  {6, 323, 3},  {7, 130, 2},
    {8, 106, 1}, {9, 105, 1}, {10, 99, 1}, {11, 172, 0}, {12, 155, 0}, {13, 110, 0},
};

TEST_F(LayoutIssue, LineCountsAndEightyColumnLinesPerArticle) {
  size_t lines = 0;
  long eighty = 0;
  for (const ArticleFigures& want : IssueFigures) {
    const ArticleLines article = BuiltLines(want.article);
    const long found = std::count_if(article.begin(), article.end(),
                                     [](const std::string& line) { return line.size() == 80; });
    EXPECT_EQ(article.size(), want.lines) << "article " << want.article;
    EXPECT_EQ(found, want.eightyColumnLines) << "article " << want.article;
    lines += article.size();
    eighty += found;
  }
  EXPECT_EQ(lines, 2546u);
  EXPECT_EQ(eighty, 20);
}

// The totals the issue is known by; the characters are reported, not held.
TEST_F(LayoutIssue, EmptyAndSpaceOnlyLinesOfTheWholeIssue) {
  long empty = 0, spaceOnly = 0, characters = 0;
  std::string perArticle;
  for (int k = 1; k <= ArticleCount; ++k) {
    const ArticleLines article = BuiltLines(k);
    const long e = std::count_if(article.begin(), article.end(), [](auto& l) { return l.empty(); });
    const long s = std::count_if(article.begin(), article.end(), IsSpaceOnly);
    long c = 0;
    for (const std::string& line : article) c += static_cast<long>(line.size());
    perArticle += "  article " + std::to_string(k) + ": " + std::to_string(e) + " empty, " +
                  std::to_string(s) + " of spaces, " + std::to_string(c) + " characters\n";
    empty += e;
    spaceOnly += s;
    characters += c;
  }
  std::cout << perArticle << "  the issue: " << characters << " characters\n";
  RecordProperty("characters", std::to_string(characters));
  EXPECT_EQ(empty, 307) << perArticle;
  EXPECT_EQ(spaceOnly, 143) << perArticle;
}

// Besides printable ASCII the issue uses every listed code and no other.
TEST_F(LayoutIssue, UsesExactlyTheListedCodes) {
  std::set<unsigned char> used;
  for (int k = 1; k <= ArticleCount; ++k)
    for (const std::string& line : BuiltLines(k))
      for (char ch : line)
        if (static_cast<unsigned char>(ch) >= 0x80 || ch == '\x04')
          used.insert(static_cast<unsigned char>(ch));
  const std::string& listed = testing::IssueCodes();
  const std::set<unsigned char> want(listed.begin(), listed.end());
  std::string missing, extra;
  for (unsigned char code : want)
    if (!used.contains(code)) missing += Utf8(std::string(1, static_cast<char>(code)));
  for (unsigned char code : used)
    if (!want.contains(code)) extra += Utf8(std::string(1, static_cast<char>(code)));
  EXPECT_EQ(missing, "") << "listed codes no article uses";
  EXPECT_EQ(extra, "") << "codes outside the list";
}

// ---------------------------------------------------------------------------
// Damaged copies

using Damage = std::function<void(ArticleLines&)>;

std::string& LineOf(ArticleLines& lines, int n) {
  return lines.at(static_cast<size_t>(n - 1));
}

// Text is written as it looks and stored as code page 437, from column on.
Damage Overwrite(int n, size_t column, std::string utf8) {
  return [=](ArticleLines& lines) {
    LineOf(lines, n).replace(column - 1, Cp437(utf8).size(), Cp437(utf8));
  };
}
Damage Insert(int n, size_t column, std::string utf8) {
  return [=](ArticleLines& lines) { LineOf(lines, n).insert(column - 1, Cp437(utf8)); };
}
Damage Erase(int n, size_t column, size_t count = 1) {
  return [=](ArticleLines& lines) { LineOf(lines, n).erase(column - 1, count); };
}
Damage Replace(int n, std::string utf8) {
  return [=](ArticleLines& lines) { LineOf(lines, n) = Cp437(utf8); };
}
Damage Cut(int n, size_t length) {
  return [=](ArticleLines& lines) { LineOf(lines, n).resize(length); };
}
Damage Swap(int n, size_t a, size_t b) {
  return [=](ArticleLines& lines) { std::swap(LineOf(lines, n)[a - 1], LineOf(lines, n)[b - 1]); };
}
Damage InsertLine(int n, std::string utf8) {
  return [=](ArticleLines& lines) { lines.insert(lines.begin() + (n - 1), Cp437(utf8)); };
}
Damage SwapLines(int a, int b) {
  return [=](ArticleLines& lines) { std::swap(LineOf(lines, a), LineOf(lines, b)); };
}
Damage DropLine(int n) {
  return [=](ArticleLines& lines) { lines.erase(lines.begin() + (n - 1)); };
}
Damage Each(std::vector<int> ns, std::function<Damage(int)> damage) {
  return [=](ArticleLines& lines) {
    for (int n : ns) damage(n)(lines);
  };
}

struct DamageCase {
  const char* damage;
  int article;
  Damage apply;
  int line;  // where the checker must point: line, column and part of what it says
  int column;
  const char* says;
};

class LayoutDamage : public LayoutIssue {
 protected:
  void ExpectReported(const std::vector<DamageCase>& cases) {
    for (const DamageCase& c : cases) {
      ArticleLines lines = BuiltLines(c.article);
      c.apply(lines);
      const Violations found = CheckArticle(c.article, lines);
      const bool reported = std::any_of(found.begin(), found.end(), [&](const auto& v) {
        return v.line == c.line && v.column == c.column && v.what.find(c.says) != std::string::npos;
      });
      const std::string damaged = c.line >= 1 && c.line <= static_cast<int>(lines.size())
                                      ? Utf8(lines[static_cast<size_t>(c.line - 1)])
                                      : "";
      EXPECT_TRUE(reported) << "article " << c.article << ", " << c.damage << ": expected line "
                            << c.line << ", column " << c.column << ", \"" << c.says << "\"\n"
                            << "  damaged line: \"" << damaged << "\"\n"
                            << "found:\n"
                            << Describe(found);
    }
  }
};

TEST_F(LayoutDamage, HeaderBox) {
  ExpectReported({
      {"bar moved from column 50 to 49", 2, Swap(4, 49, 50), 4, 50, "header box, bar"},
      {"tee at column 50 of the top line", 10, Overwrite(1, 50, "┬"), 1, 50, "top line"},
      {"bottom line one short", 6, Erase(7, 2), 7, 49, "bottom line"},
      {"logo cell changed", 11, Overwrite(3, 5, "▀"), 3, 5, "logo"},
      {"wrong file name", 3, Overwrite(2, 71, "2"), 2, 64, "file name"},
      {"dash in a two-digit file name", 12, Overwrite(2, 70, "-"), 2, 64, "file name"},
      {"volume 09", 6, Overwrite(4, 59, "09"), 4, 59, "volume"},
      {"issue number of another article", 11, Overwrite(4, 72, "12"), 4, 72, "issue number"},
      {"date form ending at column 47", 1, Overwrite(5, 38, "04/12/195]"), 5, 47,
       "ends at column 47"},
      {"month 13", 4, Overwrite(5, 38, "13"), 5, 38, "not month/day/year"},
      {"no \"»\" before the name", 5, Overwrite(6, 28, " "), 6, 28, "magazine's name"},
      {"no \"«\" after the name", 10, Overwrite(6, 47, " "), 6, 47, "magazine's name"},
      {"writer named in article 4", 4, Overwrite(4, 28, "bY : QLM Staff"), 4, 28, "names none"},
      {"writer's handle misspelt", 6, Overwrite(4, 36, "e"), 4, 36, "writer line"},
      {"ASCII dash in the WHQ mark", 10, Overwrite(5, 66, "-"), 5, 66, "WHQ mark"},
      {"board name moved", 1, Swap(6, 55, 56), 6, 55, "board name"},
  });
}

TEST_F(LayoutDamage, OpenBoxAndTitles) {
  ExpectReported({
      {"open row of 79", 8, Cut(2, 79), 2, 80, "open box, open row"},
      {"open box top one short", 9, Erase(1, 3), 1, 76, "open box, top line"},
      {"article 4's box a line late", 4, InsertLine(9, ""), 9, 1, "open box, top line"},
      {"no bottom line at 21", 7, Replace(21, ""), 21, 1, "bottom line"},
      {"second box a line early", 7, Each({23, 24}, [](int n) { return SwapLines(n, n + 1); }), 24,
       1, "open box, top line"},
      {"side border below the box", 9, Overwrite(3, 1, "│"), 3, 1, "side border"},
      {"left side border further down", 8, Overwrite(7, 1, "│"), 7, 1, "side border below"},
      {"right side border further down", 9, Overwrite(9, 77, "│"), 9, 77, "side border below"},
      {"side border in article 7's second box", 7, Overwrite(30, 1, "│"), 30, 1,
       "side border below"},
      {"side border in article 4's box", 4, Overwrite(13, 1, "│"), 13, 1, "side border below"},
      {"title banner from column 28", 4, Erase(11, 1), 11, 28, "title banner"},
      {"letter in the letter drawing", 7, Overwrite(4, 25, "X"), 4, 25, "letter drawing"},
      {"title line without its frame", 8, Overwrite(3, 3, "     "), 3, 9, "framed by punctuation"},
      {"article 13 opens with a box", 13, Replace(1, "┌──────────┐"), 1, 1, "without a box"},
  });
}

TEST_F(LayoutDamage, BoardAdvertsAndNodeBanners) {
  const std::string node1 =
      ".--=]] NoDE 1           BLaCK HaRBoUR BBS  -  555-0142          NoDE 1  [[=--.";
  ExpectReported({
      {"call line cut", 2, Cut(9, 53), 9, 54, "call line"},
      {"board line one column left", 3, Erase(10, 1), 10, 16, "board line"},
      {"article 7's board line from column 28", 7, Erase(19, 1), 19, 28, "column 29"},
      {"node banner's dotted rule cut", 6, Cut(304, 77), 304, 78, "node 2 dotted rule"},
      {"node 2 with node 1's number", 3, Replace(590, node1), 590, 13, "node 2 node line"},
      {"empty line between banners", 6, Replace(302, ""), 302, 1, "node 2 top"},
      {"node banner in article 5", 5, Replace(100, node1), 100, 1, "no node banner"},
  });
}

TEST_F(LayoutDamage, Rules) {
  ExpectReported({
      {"rule of 77 where 78 is required", 9, Erase(15, 1), 15, 1,
       "short rule (77 \"─\") where article 9"},
      {"wide rule with one trailing space", 5, Cut(19, 79), 19, 1, "none of article 5's rules"},
      {"full rule in article 3", 3, Cut(177, 78), 177, 1, "full rule (78 \"─\") where article 3"},
      {"short rule of 76", 4, Erase(20, 1), 20, 1, "none of article 4's rules"},
      {"star rule one short", 2, Cut(21, 75), 21, 76, "star rule"},
      {"star rule in article 3", 3, Replace(100, " [*]*[*]"), 100, 1, "star rule where article 3"},
      {"diamond rule with a lost bracket", 3, Overwrite(38, 8, " "), 38, 6, "diamond rule"},
      {"diamond rule from column 4", 3, Insert(38, 1, "  "), 38, 4, "expected 2 or 3"},
      {"underline one short", 2, Cut(57, 16), 57, 17, "sub-heading underline"},
      {"underline out of step", 3, Overwrite(41, 3, "'"), 41, 3, "must alternate"},
      {"framed title's lower rule shorter", 6, Cut(38, 27), 38, 0, "framed section title"},
      {"double rule with 61 \"═\"", 12, Overwrite(25, 9, "═"), 25, 9, "double rule"},
      {"no 79-column double rule", 12, Cut(130, 78), 0, 0, "double rules of 79"},
  });
}

TEST_F(LayoutDamage, ContentsTable) {
  ExpectReported({
      {"one space after ARTiCLE for article 3", 1, Erase(82, 9), 82, 9, "article 3's line, number"},
      {"\"ARTiCLE  1o\" with two spaces", 1, Insert(89, 9, " "), 89, 9,
       "article 10's line, number"},
      {"title differing from the catalogue", 1, Overwrite(85, 34, "l"), 85, 34, "catalogue title"},
      {"\"-\" at column 63", 1, Insert(88, 60, " "), 88, 62, "dash"},
      {"wrong handle", 1, Overwrite(86, 64, "Cobalt Tarn"), 86, 72, "handle"},
      {"heading from column 30", 1, Insert(78, 1, " "), 78, 29, "heading"},
  });
}

TEST_F(LayoutDamage, EndMarksAndVolumeLines) {
  ExpectReported({
      {"missing closing line", 4, Replace(301, ""), 301, 1, "closing line"},
      {"closing line from column 21", 5, Insert(253, 1, " "), 253, 20, "closing line"},
      {"last full rule cut", 4, Cut(302, 70), 302, 71, "last line"},
      {"-END-ARTiCLE- with a plain dash", 7, Overwrite(129, 5, "-"), 129, 5, "closing line"},
      {"no empty line after End of file.", 11, Replace(172, "  "), 172, 1, "one empty line"},
      {"no wide rule above ThE EnD", 3, Replace(556, ""), 556, 1, "wide rule above"},
      {"ThE EnD from column 34", 6, Insert(316, 1, " "), 0, 0, "no \"ThE EnD\""},
      {"space line after article 6's end", 6, Replace(323, " "), 323, 1, "one empty line"},
      {"frame of points left open", 3, Replace(569, ""), 569, 18, "its sides"},
      {"nine-line banner", 3, Replace(575, ""), 571, 0, "banner of 4 lines"},
      {"no slogan at the end", 3, Replace(594, ""), 594, 0, "slogan"},
      {"volume line of article 10 as 10", 10, Overwrite(99, 21, "0"), 99, 21, "volume line"},
      {"volume line of article 12 moved", 12, Swap(9, 9, 10), 9, 9, "volume line"},
      {"volume line in article 9", 9, Replace(60, "QLM Volume 8 Issue 9"), 60, 1, "out of place"},
  });
}

TEST_F(LayoutDamage, SignatureBoxes) {
  const auto shift = [](int n) { return Insert(n, 1, " "); };
  ExpectReported({
      {"article 12's box one column right", 12, Each({11, 12, 13}, shift), 11, 30, "expected 29"},
      {"article 3's box one column left", 3, Each({12, 13, 14}, [](int n) { return Erase(n, 1); }),
       12, 31, "expected 32"},
      {"article 1's box not at the end", 1, InsertLine(128, ""), 125, 0, "must end the article"},
      {"handle misspelt in the box", 1, Overwrite(126, 10, "l"), 126, 10, "middle line"},
      {"cross under the wrong column", 12, Overwrite(12, 30, "┼─"), 12, 30, "middle line"},
      {"no short word before article 3's box", 3, Overwrite(13, 28, "  "), 13, 1, "short word"},
      {"a box in article 2", 2, Replace(30, "┌─│────────┐"), 30, 1, "has none"},
  });
}

TEST_F(LayoutDamage, NameLists) {
  ExpectReported({
      {"no space before a diamond", 1, Erase(97, 20), 97, 20, "name list, \"♦\" without"},
      {"two spaces after a diamond", 1, Insert(103, 20, " "), 103, 19, "without one space"},
      {"a diamond that ends the line", 1, Cut(98, 62), 98, 62, "without one space"},
      {"a star for a diamond", 1, Overwrite(104, 21, "*"), 104, 0, "3 names, expected four"},
      {"a list line of commas", 1,
       Replace(99, "          Bellwether, Nínefold, The Quiet Lodge, Sodium Arc Society"), 97, 0,
       "list of 2 lines, expected three"},
      {"a space after the last name", 1, Insert(105, 69, " "), 105, 69, "space after the last"},
  });
}

TEST_F(LayoutDamage, BodyIndentAndWholeLines) {
  ExpectReported({
      {"article 5 body line at column 1", 5, Erase(11, 1, 6), 11, 1, "starts at column 7"},
      {"article 5 body line at column 6", 5, Erase(100, 1), 100, 6, "starts at column 7"},
      {"article 10 body line at column 1", 10, Erase(20, 1, 6), 20, 1,
       "article 10's body starts at column 7"},
      {"article 10 body line at column 6", 10, Erase(32, 1), 32, 6, "starts at column 7"},
      {"a code of article 3 in article 13", 13, Overwrite(5, 1, "▓"), 5, 1,
       "none of article 13's codes"},
      {"a diamond in article 2", 2, Overwrite(20, 1, "♦"), 20, 1, "none of article 2's codes"},
      {"a header box's code in article 9", 9, Overwrite(7, 9, "»"), 7, 9,
       "none of article 9's codes"},
      {"tab", 9, Overwrite(20, 9, "\t"), 20, 9, "tab"},
      {"control character", 13, Overwrite(5, 1, "\x07"), 5, 1, "control character 0x07"},
      {"line of 81", 10, Insert(14, 80, "="), 14, 81, "81 characters"},
      {"character outside the set", 8, Overwrite(7, 9, "é"), 7, 9, "outside the issue's set"},
      {"one line too few", 13, DropLine(50), 0, 0, "109 lines, the catalogue gives 110"},
  });
}

}  // namespace
}  // namespace qm
