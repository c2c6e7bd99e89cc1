// The issue's words held together across articles: each phone number belongs
// to one board wherever it is printed, every number is a fictional 555-01xx
// one, and the scans in article 11 mask their numbers in one form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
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

}  // namespace
}  // namespace qm
