#include "issue/catalogue.hpp"

#include "issue/articles.hpp"

namespace qm {

namespace {

constexpr Text Heading(std::string_view numberText, std::string_view title) {
  Text heading("ARTiCLE ");
  for (char ch : numberText) heading.Append(ch);
  for (char ch : std::string_view(" of 13 [")) heading.Append(ch);
  heading.Append(HeadingMarker);
  for (char ch : std::string_view("] ")) heading.Append(ch);
  for (char ch : title) heading.Append(ch);
  return heading;
}

constexpr CatalogueEntry Entry(uint8_t number, std::string_view numberText,
                               ArticleLine* const* lines, uint16_t lineCount) {
  const std::string_view title = ArticleTitles[number];
  return {number, numberText, title, Heading(numberText, title), lines, lineCount};
}

}  // namespace

// number, numberText, the module's table and its line count
const std::array<CatalogueEntry, ArticleCount + 1> IssueCatalogue = {{
    {},
    Entry(1, "1", article01::lines.data(), article01::LineCount),
    Entry(2, "2", article02::lines.data(), article02::LineCount),
    Entry(3, "3", article03::lines.data(), article03::LineCount),
    Entry(4, "4", article04::lines.data(), article04::LineCount),
    Entry(5, "5", article05::lines.data(), article05::LineCount),
    Entry(6, "6", article06::lines.data(), article06::LineCount),
    Entry(7, "7", article07::lines.data(), article07::LineCount),
    Entry(8, "8", article08::lines.data(), article08::LineCount),
    Entry(9, "9", article09::lines.data(), article09::LineCount),
    Entry(10, "1o", article10::lines.data(), article10::LineCount),
    Entry(11, "11", article11::lines.data(), article11::LineCount),
    Entry(12, "12", article12::lines.data(), article12::LineCount),
    Entry(13, "13", article13::lines.data(), article13::LineCount),
}};

void BuildIssue() {
  article01::BuildArticle();
  article02::BuildArticle();
  article03::BuildArticle();
  article04::BuildArticle();
  article05::BuildArticle();
  article06::BuildArticle();
  article07::BuildArticle();
  article08::BuildArticle();
  article09::BuildArticle();
  article10::BuildArticle();
  article11::BuildArticle();
  article12::BuildArticle();
  article13::BuildArticle();
}

}  // namespace qm
