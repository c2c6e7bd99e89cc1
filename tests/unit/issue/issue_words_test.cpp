// The issue's words held together across articles: each phone number belongs
// to one board wherever it is printed, every number is a fictional 555-01xx
// one, the Shorts' board list carries every board the issue gives a number,
// the scans in article 11 mask their numbers in one form, each writer signs
// with one area code in the house style, and each group of towns has one
// telephone company.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "issue/catalogue.hpp"
#include "tests/support/layout_checker.hpp"
#include "tests/support/pc_fixture.hpp"

namespace qm {
namespace {

struct BoardNumber {
  const char* number;
  const char* board;
};

// number, the board it rings
constexpr BoardNumber BoardNumbers[] = {
    {"555-0142", "BLaCK HaRBoUR"},     {"555-0187", "BLaCK HaRBoUR"},
    {"555-0163", "BLaCK HaRBoUR"},     {"555-0119", "Static Orchard"},
    {"555-0131", "Copper Kettle"},     {"555-0176", "Ghost Ferry"},
    {"555-0150", "Halfmoon Exchange"}, {"555-0108", "Wrecker's Light"},
    {"555-0124", "The Foundry"},       {"555-0193", "Ferryman's Rest"},
};

constexpr std::string_view HomeBoard = "BLaCK HaRBoUR";

struct WriterTag {
  std::string_view handle;
  std::string_view areaCode;
};

// handle, the area code it signs with (i for 1, o for 0)
constexpr WriterTag WriterTags[] = {
    {"Tinfoil", "5i8"}, {"Cobalt Tern", "5i8"}, {"Tessera", "5i8"},
    {"Halyard", "6i3"}, {"Loam Ranger", "6o2"}, {"Trawler", "5i8"},
};

struct TownGroup {
  std::string_view group;
  std::string_view company;  // its telephone company
  std::vector<std::string_view> towns;
};

// group, its telephone company, the words that name its towns
const TownGroup TownGroups[] = {
    {"the coast", "Northcoast Bell", {"Port Aldane", "Greywater", "coastal"}},
    {"the hill towns", "Quernstone Telephone", {"hill towns"}},
};

class IssueWords : public testing::PcTest {
 protected:
  void SetUp() override { BuildIssue(); }

  // Article k's lines as UTF-8, as they read.
  static std::vector<std::string> Lines(int k) {
    const CatalogueEntry& entry = IssueCatalogue[static_cast<size_t>(k)];
    std::vector<std::string> lines;
    for (uint16_t i = 0; i < entry.lineCount; ++i)
      lines.push_back(testing::Utf8(entry.lines[i]->View()));
    return lines;
  }

  // n is the line's index in the article, from 0.
  static std::string Where(int article, size_t n, const std::string& line) {
    return "article " + std::to_string(article) + ", line " + std::to_string(n + 1) + ": \"" +
           line + "\"";
  }
};

const BoardNumber* Find(const std::string& number) {
  for (const BoardNumber& entry : BoardNumbers)
    if (number == entry.number) return &entry;
  return nullptr;
}

// The fields of a line that fit `shape` ('d' a digit, 'x' a digit or x, any
// other character itself), with no digit or letter right before or after.
std::vector<std::string> FieldsShaped(const std::string& line, std::string_view shape) {
  const auto isWord = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; };
  const auto fits = [&](size_t at) {
    for (size_t k = 0; k < shape.size(); ++k) {
      const char ch = line[at + k];
      const bool digit = std::isdigit(static_cast<unsigned char>(ch)) != 0;
      if (shape[k] == 'd' ? !digit : shape[k] == 'x' ? !digit && ch != 'x' : ch != shape[k])
        return false;
    }
    return (at == 0 || !isWord(line[at - 1])) &&
           (at + shape.size() == line.size() || !isWord(line[at + shape.size()]));
  };
  std::vector<std::string> fields;
  for (size_t at = 0; at + shape.size() <= line.size(); ++at)
    if (fits(at)) fields.push_back(line.substr(at, shape.size()));
  return fields;
}

// The boards of the table that a text names.
std::vector<const char*> BoardsNamed(const std::string& text) {
  std::vector<const char*> named;
  for (const BoardNumber& entry : BoardNumbers) {
    const bool seen = std::find(named.begin(), named.end(), entry.board) != named.end();
    if (!seen && text.find(entry.board) != std::string::npos) named.push_back(entry.board);
  }
  return named;
}

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(' ') == std::string::npos;
}

bool IsWordAt(const std::string& text, size_t at, std::string_view word) {
  const auto isLetter = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; };
  return text.compare(at, word.size(), word) == 0 && (at == 0 || !isLetter(text[at - 1])) &&
         (at + word.size() == text.size() || !isLetter(text[at + word.size()]));
}

// Where `word` stands in `text` as a word of its own.
std::vector<size_t> WordPlaces(const std::string& text, std::string_view word) {
  std::vector<size_t> places;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    if (IsWordAt(text, at, word)) places.push_back(at);
  return places;
}

struct Sentence {
  int firstLine;  // 1-based line of the paragraph it stands in
  std::string text;
};

// The sentences of an article: a paragraph's lines joined, cut after ".", "?"
// or "!" (and a closing quote or bracket) where a space follows.
std::vector<Sentence> Sentences(const std::vector<std::string>& lines) {
  std::vector<Sentence> sentences;
  for (size_t i = 0; i < lines.size();) {
    if (IsBlank(lines[i])) {
      ++i;
      continue;
    }
    const int first = static_cast<int>(i) + 1;
    std::string paragraph;
    for (; i < lines.size() && !IsBlank(lines[i]); ++i) {
      const size_t start = lines[i].find_first_not_of(' ');
      if (!paragraph.empty()) paragraph += ' ';
      paragraph.append(lines[i], start, lines[i].find_last_not_of(' ') + 1 - start);
    }
    size_t from = 0;
    for (size_t at = 0; at < paragraph.size(); ++at) {
      if (paragraph[at] != '.' && paragraph[at] != '?' && paragraph[at] != '!') continue;
      size_t end = at + 1;
      while (end < paragraph.size() && (paragraph[end] == '"' || paragraph[end] == ')')) ++end;
      if (end < paragraph.size() && paragraph[end] != ' ') continue;
      sentences.push_back({first, paragraph.substr(from, end - from)});
      from = end + 1;
      at = end;
    }
    if (from < paragraph.size()) sentences.push_back({first, paragraph.substr(from)});
  }
  return sentences;
}

// The telephone companies a text names, each "<Name> Telephone" or "<Name>
// Bell", with where each begins.
std::vector<std::pair<size_t, std::string>> CompaniesNamed(const std::string& text) {
  std::vector<std::pair<size_t, std::string>> named;
  for (std::string_view kind : {"Telephone", "Bell"}) {
    for (size_t at : WordPlaces(text, kind)) {
      if (at < 2 || text[at - 1] != ' ') continue;
      const size_t space = text.rfind(' ', at - 2);
      const size_t start = space == std::string::npos ? 0 : space + 1;
      if (std::isupper(static_cast<unsigned char>(text[start])) == 0) continue;
      named.push_back({start, text.substr(start, at + kind.size() - start)});
    }
  }
  return named;
}

// A number names its board on its own line; where the line names none, the
// paragraph around it may name one, and then it must be the number's.
TEST_F(IssueWords, EveryNumberRingsOneBoardAcrossTheIssue) {
  for (int k = 1; k <= ArticleCount; ++k) {
    const std::vector<std::string> lines = Lines(k);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      for (const std::string& number : FieldsShaped(line, "ddd-dddd")) {
        SCOPED_TRACE(Where(k, i, line));
        const BoardNumber* entry = Find(number);
        ASSERT_NE(entry, nullptr) << number << " is no board of the issue's (555-01xx only)";
        const std::vector<const char*> named = BoardsNamed(line);
        if (!named.empty()) {
          EXPECT_NE(line.find(entry->board), std::string::npos)
              << number << " rings " << entry->board << ", not the board beside it";
          continue;
        }
        std::string paragraph;
        for (size_t n = i; n > 0 && !lines[n - 1].empty(); --n) paragraph += lines[n - 1];
        const std::vector<const char*> around = BoardsNamed(paragraph);
        if (around.size() == 1) {
          EXPECT_STREQ(around[0], entry->board) << number << " in a paragraph about " << around[0];
        }
      }
    }
  }
}

// Below the header box (whose title is the exchange, all masked), a scanned
// number shows its block's digit and one more; a block shows its digit alone.
TEST_F(IssueWords, ScansMaskEveryNumberInOneForm) {
  const std::vector<std::string> lines = Lines(11);
  int masks = 0;
  for (size_t i = 7; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    for (const std::string& field : FieldsShaped(line, "462-xxxx")) {
      const std::string digits = field.substr(4);
      SCOPED_TRACE(Where(11, i, line));
      const auto shown = std::count_if(digits.begin(), digits.end(), ::isdigit);
      const bool block = shown == 1 && digits.ends_with("xxx");
      EXPECT_NE(digits[0], 'x') << digits << ": the block's digit is masked";
      EXPECT_TRUE(block || shown == 2) << digits << " shows " << shown << " of 4 digits";
      masks += block ? 0 : 1;
    }
  }
  EXPECT_EQ(masks, 48) << "46 rows of the scan and the 2 numbers its story names";
}

// The board list in the Shorts is where the local boards stood as the issue
// went out: every board the issue prints a number for has its row there.
TEST_F(IssueWords, BoardWatchListsEveryBoardAtItsNumber) {
  const std::vector<std::string> lines = Lines(4);
  const auto top = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("[ Board Watch ]");
  });
  ASSERT_NE(top, lines.end()) << "article 4 has no Board Watch";
  const auto end =
      std::find_if(top, lines.end(), [](const std::string& line) { return line.starts_with("─"); });
  for (const BoardNumber& entry : BoardNumbers) {
    if (entry.board == HomeBoard) continue;
    const bool listed = std::any_of(top, end, [&](const std::string& row) {
      return row.find(entry.board) != std::string::npos &&
             row.find(entry.number) != std::string::npos;
    });
    EXPECT_TRUE(listed) << entry.board << " (" << entry.number << ") has no row in Board Watch";
  }
}

// A writer's area code stands in brackets right after the handle (or after the
// rest of it, in a signature box): in the header box, the signature and the
// sign-off alike. It is always the same code, written with i for 1 and o for 0.
TEST_F(IssueWords, EachWriterSignsWithOneAreaCodeInTheHouseStyle) {
  const auto isCodeCharacter = [](char ch) {
    return std::isdigit(static_cast<unsigned char>(ch)) != 0 || ch == 'i' || ch == 'o';
  };
  int tags = 0;
  for (int k = 1; k <= ArticleCount; ++k) {
    const std::vector<std::string> lines = Lines(k);
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      for (size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1)) {
        const std::string code = line.substr(at + 1, 3);
        if (at + 4 >= line.size() || line[at + 4] != ']' ||
            !std::all_of(code.begin(), code.end(), isCodeCharacter) ||
            std::none_of(code.begin(), code.end(), ::isdigit))
          continue;
        SCOPED_TRACE(Where(k, i, line));
        ++tags;
        EXPECT_EQ(code.find_first_of("01"), std::string::npos)
            << "[" << code << "]: the house style writes 1 as i and 0 as o";
        std::string before = line.substr(0, at);
        before.resize(before.find_last_not_of(' ') + 1);
        const auto writer =
            std::find_if(std::begin(WriterTags), std::end(WriterTags), [&](const WriterTag& tag) {
              const std::string boxed = std::string(tag.handle.substr(1)) + "│";
              return before.ends_with(tag.handle) || before.ends_with(boxed);
            });
        if (writer == std::end(WriterTags)) {
          ADD_FAILURE() << "[" << code << "] follows no writer's handle";
          continue;
        }
        EXPECT_EQ(code, writer->areaCode)
            << writer->handle << " signs with [" << writer->areaCode << "] elsewhere in the issue";
      }
    }
  }
  EXPECT_EQ(tags, 15) << "7 header boxes, 3 signature boxes and 5 sign-offs";
}

// A telephone company is read as serving the towns named nearest to it in its
// sentence; those are always its own group's, and the issue names no other
// company. Each company is seen serving its towns at least once.
TEST_F(IssueWords, EachGroupOfTownsHasOneTelephoneCompany) {
  std::vector<int> served(std::size(TownGroups), 0);
  for (int k = 1; k <= ArticleCount; ++k) {
    for (const Sentence& sentence : Sentences(Lines(k))) {
      const std::string& text = sentence.text;
      SCOPED_TRACE("article " + std::to_string(k) + ", paragraph from line " +
                   std::to_string(sentence.firstLine) + ": \"" + text + "\"");
      for (const auto& [at, company] : CompaniesNamed(text)) {
        const auto own = std::find_if(std::begin(TownGroups), std::end(TownGroups),
                                      [&](const TownGroup& g) { return g.company == company; });
        if (own == std::end(TownGroups)) {
          ADD_FAILURE() << company << " is none of the towns' telephone companies";
          continue;
        }
        const TownGroup* nearest = nullptr;
        size_t distance = std::string::npos;
        for (const TownGroup& group : TownGroups) {
          for (std::string_view town : group.towns) {
            for (size_t place : WordPlaces(text, town)) {
              const size_t gap =
                  place > at ? place - at - company.size() : at - place - town.size();
              if (gap < distance) {
                distance = gap;
                nearest = &group;
              }
            }
          }
        }
        if (nearest == nullptr) continue;
        EXPECT_EQ(nearest->company, company) << company << " serves " << own->group
                                             << ", but the towns beside it are " << nearest->group;
        ++served[static_cast<size_t>(own - std::begin(TownGroups))];
      }
    }
  }
  for (size_t g = 0; g < std::size(TownGroups); ++g)
    EXPECT_GT(served[g], 0) << TownGroups[g].company << " is never seen serving "
                            << TownGroups[g].group;
}

}  // namespace
}  // namespace qm
