// The layout checker: the fixed forms of the issue's text (header box, open
// box, board adverts, node banners, rules, contents table, end marks,
// signature boxes, title blocks, body indents, name lists), the codes each
// article uses and the whole-line rules, held against an article given as its
// lines of code page 437 bytes. Every check is a pure function returning what
// it finds wrong; an empty list means the form holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::testing {

struct LayoutViolation {
  int line;    // 1-based; 0 when the whole article is meant
  int column;  // 1-based; 0 when the whole line is meant
  std::string what;
};
using Violations = std::vector<LayoutViolation>;
// One string of code page 437 bytes per article line, in order.
using ArticleLines = std::vector<std::string>;

std::string Describe(const LayoutViolation& violation);
std::string Describe(const Violations& violations);

// Forms are written as they look, in UTF-8, and compared as code page 437.
std::string Cp437(std::string_view utf8);
std::string Utf8(std::string_view cp437);
// The codes the issue uses besides printable ASCII, ascending.
const std::string& IssueCodes();

// One check per form. Each applies the form as article `number` carries it
// and reports the form where the article has no place for it.
Violations CheckLineRules(const ArticleLines& lines);
Violations CheckLineCount(int number, const ArticleLines& lines);
Violations CheckHeaderBox(int number, const ArticleLines& lines);
Violations CheckOpenBoxes(int number, const ArticleLines& lines);
Violations CheckBoardAdvert(int number, const ArticleLines& lines);
Violations CheckNodeBanners(int number, const ArticleLines& lines);
Violations CheckRules(int number, const ArticleLines& lines);
Violations CheckContentsTable(int number, const ArticleLines& lines);
Violations CheckEndMarker(int number, const ArticleLines& lines);
Violations CheckVolumeLine(int number, const ArticleLines& lines);
Violations CheckSignatureBox(int number, const ArticleLines& lines);
Violations CheckTitleBlock(int number, const ArticleLines& lines);
Violations CheckBodyIndent(int number, const ArticleLines& lines);
// Only the codes of the issue's set that article `number` uses.
Violations CheckArticleCodes(int number, const ArticleLines& lines);
Violations CheckNameLists(int number, const ArticleLines& lines);

// Every check above, for article number 1 to 13.
Violations CheckArticle(int number, const ArticleLines& lines);

}  // namespace qm::testing
