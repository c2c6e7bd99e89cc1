// The issue's forms by line, column and character, and the checks that hold
// an article to them. The forms live here, written as they look, so that a
// writer's slip in any article shows as a difference from this one copy.
#include "tests/support/layout_checker.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "issue/catalogue.hpp"
#include "pc/cp437.hpp"

namespace qm::testing {

namespace {

constexpr size_t None = std::string_view::npos;

std::string Repeat(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

std::string Spaces(size_t count) {
  return std::string(count, ' ');
}

std::string Pad(std::string text, size_t width) {
  if (text.size() < width) text += Spaces(width - text.size());
  return text;
}

std::string Hex(uint8_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", code);
  return text;
}

std::string Quoted(std::string_view cp437) {
  return "\"" + Utf8(cp437) + "\"";
}

// Columns are 1-based; a field beyond the line's end is cut short.
std::string_view Field(std::string_view line, size_t column, size_t width) {
  if (column > line.size()) return {};
  return line.substr(column - 1, width);
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(' ') == None;
}

size_t Indent(std::string_view line) {
  return std::min(line.find_first_not_of(' '), line.size());
}

// The digits a field spells, reading the letter style's o as 0 and i as 1.
std::string AsDigits(std::string_view text) {
  std::string digits(text);
  for (char& ch : digits) ch = ch == 'o' ? '0' : ch == 'i' ? '1' : ch;
  return digits;
}

std::string TwoDigits(int value) {
  return std::string(value < 10 ? "0" : "") + std::to_string(value);
}

const std::string Dash = Cp437("─");
const std::string Bar = Cp437("│");
const std::string FullRule = Repeat(Dash, 78);
const std::string WideRule = FullRule + "  ";
const std::string ShortRule = Repeat(Dash, 77);
const std::string StarRule = " " + Repeat("[*]*", 18) + "[*]";
const std::string DoubleRule =
    " " + Repeat(Dash, 8) + Repeat(Cp437("═"), 60) + Repeat(Dash, 8) + " ";
const std::string OpenBoxTop = Cp437("┌") + Repeat(Dash, 75) + Cp437("┐");
const std::string OpenBoxRow = Bar + Spaces(75) + Bar + Spaces(3);
const std::string OpenBoxBottom = Cp437("└") + Repeat(Dash, 75) + Cp437("┘");
const std::string SignatureTop = Cp437("┌─│────────┐");
const std::string SignatureBottom = Cp437("└─│────────┘");
const std::string BoxCharacters = Cp437("─│┌┐└┘├┤┬┴┼");
const std::string BoardName = "BLaCK HaRBoUR BBS";
const std::string MagazineName = "Quillmoor Magazine";
const std::string AdvertCall = ":: You can always find QLM on ::";
const std::array<std::string, 5> Logo = {
    Cp437("▄█▀▀▀█▄ █▌   ██▄ ▄██"), Cp437("██   ██ █▌   ██▀█▀██"), Cp437("██   ██ █▌   ██ ▀ ██"),
    Cp437("██ ▀▄██ █▌▄▄ ██   ██"), Cp437(" ▀▀▀▀▀▄ ▀▀▀▀ ▀▀   ▀▀"),
};

struct Writer {
  std::string_view handle;
  std::string_view areaCode;
};

// By article number; the handle also stands in the contents table.
constexpr std::array<Writer, ArticleCount + 1> Writers = {{
    {},
    {"Tinfoil", "5i8"},
    {"Cobalt Tern", "5i8"},
    {"Tessera", "5i8"},
    {"QLM Staff", ""},
    {"QLM Staff", ""},
    {"Halyard", "6i3"},
    {"Cobalt Tern", "5i8"},
    {"Tinfoil", "5i8"},
    {"Gutterglass", ""},
    {"Loam Ranger", "6o2"},
    {"Halyard", "6i3"},
    {"Trawler", "5i8"},
    {"Tessera", "5i8"},
}};

bool HasHeaderBox(int number) {
  return (number >= 1 && number <= 6) || (number >= 10 && number <= 12);
}

// Collects one form's violations, each named after the form.
class FormCheck {
 public:
  FormCheck(const ArticleLines& lines, std::string form) : lines_(lines), form_(std::move(form)) {}

  int Count() const { return static_cast<int>(lines_.size()); }
  // An empty text beyond the article, so that a short article reads as damaged.
  std::string_view Line(int n) const {
    return n >= 1 && n <= Count() ? std::string_view(lines_[n - 1]) : std::string_view();
  }
  void Fail(int line, int column, const std::string& what) {
    found_.push_back({line, column, form_ + ", " + what});
  }
  void Fail(int line, size_t index, const std::string& what) {
    Fail(line, static_cast<int>(index) + 1, what);
  }
  bool ExpectAt(int n, size_t column, std::string_view expected, const std::string& part);
  bool ExpectLine(int n, std::string_view expected, const std::string& part);
  Violations Take() { return std::move(found_); }

 private:
  const ArticleLines& lines_;
  std::string form_;
  Violations found_;
};

// Reports only the first column that differs: the rest usually follows from it.
bool FormCheck::ExpectAt(int n, size_t column, std::string_view expected, const std::string& part) {
  const std::string_view line = Line(n);
  for (size_t i = 0; i < expected.size(); ++i) {
    const size_t at = column - 1 + i;
    const std::string want = Quoted(expected.substr(i, 1));
    if (at >= line.size()) {
      Fail(n, at,
           part + ": the line has " + std::to_string(line.size()) + " characters, expected " +
               want + " at column " + std::to_string(at + 1));
      return false;
    }
    if (line[at] != expected[i]) {
      Fail(n, at, part + ": found " + Quoted(line.substr(at, 1)) + ", expected " + want);
      return false;
    }
  }
  return true;
}

bool FormCheck::ExpectLine(int n, std::string_view expected, const std::string& part) {
  if (!ExpectAt(n, 1, expected, part)) return false;
  const size_t length = Line(n).size();
  if (length == expected.size()) return true;
  Fail(n, expected.size(),
       part + ": " + std::to_string(length) + " characters, expected " +
           std::to_string(expected.size()));
  return false;
}

Violations& operator+=(Violations& to, Violations from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  return to;
}

}  // namespace

std::string Describe(const LayoutViolation& violation) {
  std::string where = violation.line == 0 ? "article" : "line " + std::to_string(violation.line);
  if (violation.column > 0) where += ", column " + std::to_string(violation.column);
  return where + ": " + violation.what;
}

std::string Describe(const Violations& violations) {
  std::string text;
  for (const LayoutViolation& violation : violations) text += "  " + Describe(violation) + "\n";
  return text;
}

std::string Cp437(std::string_view utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t codePoint = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra && i + k < utf8.size(); ++k)
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += extra + 1;
    // Control codes pass as they are, so that damage can be written too.
    const auto code =
        codePoint < 0x80 ? static_cast<uint8_t>(codePoint) : UnicodeToCp437(codePoint);
    bytes.push_back(static_cast<char>(code.value_or('?')));
  }
  return bytes;
}

std::string Utf8(std::string_view cp437) {
  std::string text;
  for (char ch : cp437) {
    const auto code = static_cast<uint8_t>(ch);
    if ((code < 0x20 && code != 4) || code == 0x7F)
      text.append("<").append(Hex(code)).append(">");
    else
      text += Cp437Utf8(code);
  }
  return text;
}

const std::string& IssueCodes() {
  static const std::string codes = std::string("\x04\x92\xA1\xAD\xAE\xAF\xB0\xB1\xB2\xB3\xB4\xBF") +
                                   "\xC0\xC1\xC2\xC3\xC4\xC5\xCD\xD9\xDA\xDB\xDC\xDD\xDF\xF9\xFA";
  return codes;
}

// ---------------------------------------------------------------------------
// Whole lines and the article's length

Violations CheckLineRules(const ArticleLines& lines) {
  FormCheck check(lines, "line rules");
  for (int n = 1; n <= check.Count(); ++n) {
    const std::string_view line = check.Line(n);
    if (line.size() > 80)
      check.Fail(n, 81, std::to_string(line.size()) + " characters, more than 80");
    for (size_t i = 0; i < line.size(); ++i) {
      const auto code = static_cast<uint8_t>(line[i]);
      if (code == '\t')
        check.Fail(n, i, "tab");
      else if ((code < 0x20 && code != 4) || code == 0x7F)
        check.Fail(n, i, "control character " + Hex(code));
      else if (code >= 0x80 && IssueCodes().find(line[i]) == None)
        check.Fail(
            n, i,
            "code " + Hex(code) + " (" + Utf8(line.substr(i, 1)) + ") is outside the issue's set");
    }
  }
  return check.Take();
}

Violations CheckLineCount(int number, const ArticleLines& lines) {
  FormCheck check(lines, "line count");
  if (number < 1 || number > ArticleCount) {
    check.Fail(0, 0, "there is no article " + std::to_string(number));
  } else if (check.Count() != IssueCatalogue[number].lineCount) {
    check.Fail(0, 0,
               std::to_string(check.Count()) + " lines, the catalogue gives " +
                   std::to_string(IssueCatalogue[number].lineCount));
  }
  return check.Take();
}

// ---------------------------------------------------------------------------
// HeaderBox

namespace {

void CheckHeaderRow(FormCheck& check, int n) {
  const size_t length = check.Line(n).size();
  if (length != 78) check.Fail(n, 0, std::to_string(length) + " characters, expected 78");
  for (size_t column : {1, 50, 78}) check.ExpectAt(n, column, Bar, "bar");
  check.ExpectAt(n, 2, " ", "space before the logo");
  check.ExpectAt(n, 3, Logo[static_cast<size_t>(n - 2)], "logo");
  check.ExpectAt(n, 23, Spaces(5), "space after the logo");
}

void CheckWriterLine(FormCheck& check, int number) {
  if (number == 4 || number == 5) {
    check.ExpectAt(4, 28, Spaces(22),
                   "writer line (article " + std::to_string(number) + " names none)");
    return;
  }
  const Writer& writer = Writers[static_cast<size_t>(number)];
  const std::string plain = "bY : " + std::string(writer.handle);
  const std::string withCode = plain + " [" + std::string(writer.areaCode) + "]";
  const bool hasCode = Field(check.Line(4), 28, 22).starts_with(withCode);
  check.ExpectAt(4, 28, Pad(hasCode ? withCode : plain, 22), "writer line");
}

bool IsDate(std::string_view date) {
  const auto digit = [&](size_t at) {
    return std::isdigit(static_cast<unsigned char>(date[at])) != 0;
  };
  const auto digits = [&](size_t at) { return digit(at) && digit(at + 1); };
  if (date.size() != 8 || date[2] != '/' || date[5] != '/' || !digits(0) || !digits(6))
    return false;
  const int month = std::stoi(std::string(date.substr(0, 2)));
  const std::string day(date.substr(3, 2));
  const bool dayGiven = digits(3) && std::stoi(day) <= 31;
  return month >= 1 && month <= 12 && (dayGiven || day == "xx");
}

void CheckDateLine(FormCheck& check) {
  const std::string_view line = check.Line(5);
  check.ExpectAt(5, 28, "Date   : [", "date");
  const size_t close = line.find(']', 37);
  if (close == None || close >= 49) {
    check.Fail(5, 38, "date: no closing \"]\" in the panel");
    return;
  }
  if (close + 1 != 46)
    check.Fail(5, close,
               "date: the form ends at column " + std::to_string(close + 1) + ", expected 46");
  else if (!IsDate(line.substr(37, 8)))
    check.Fail(5, 38, "date: " + Quoted(line.substr(37, 8)) + " is not month/day/year");
  check.ExpectAt(5, close + 2, Spaces(48 - close), "space after the date");
}

void CheckLeftPanel(FormCheck& check, int number) {
  if (IsBlank(Field(check.Line(2), 28, 22)) && IsBlank(Field(check.Line(3), 28, 22)))
    check.Fail(2, 28, "title: none in lines 2 and 3");
  CheckWriterLine(check, number);
  CheckDateLine(check);
  check.ExpectAt(6, 28, Pad(Cp437("»") + MagazineName + Cp437("«"), 22), "magazine's name");
}

void CheckFileName(FormCheck& check, int number) {
  const std::string name(Field(check.Line(2), 64, 12));
  const std::string number2 = IssueCatalogue[number].numberText.Str();
  const std::string tail = number <= 9 ? "-" + number2 : number2;
  const bool matches = name.size() == 12 && name.starts_with("QLM-") && name.ends_with(".DoC") &&
                       AsDigits(name.substr(4, 2)) == "08" &&
                       AsDigits(name.substr(6, 2)) == AsDigits(tail);
  if (!matches)
    check.Fail(2, 64,
               "file name: " + Quoted(name) + " is not article " + std::to_string(number) +
                   "'s (QLM-08" + tail + ".DoC)");
}

void CheckTwoChar(FormCheck& check, size_t column, int value, const std::string& part) {
  const std::string_view text = Field(check.Line(4), column, 2);
  if (AsDigits(text) != TwoDigits(value))
    check.Fail(4, column - 1, part + ": " + Quoted(text) + ", expected " + TwoDigits(value));
}

void CheckRightPanel(FormCheck& check, int number) {
  check.ExpectAt(2, 51, " Filename :  ", "file name label");
  CheckFileName(check, number);
  check.ExpectAt(2, 76, "  ", "space after the file name");
  check.ExpectAt(3, 51, Cp437("»") + Repeat(Dash, 26), "panel rule");
  check.ExpectAt(4, 51, " Volume ", "volume label");
  CheckTwoChar(check, 59, 8, "volume");
  check.ExpectAt(4, 61, " -/- Issue ", "issue label");
  CheckTwoChar(check, 72, number, "issue number");
  check.ExpectAt(4, 74, Spaces(4), "space after the issue number");
  check.ExpectAt(5, 51, Spaces(9) + "-=WHQ=" + Dash + Spaces(11), "WHQ mark");
  check.ExpectAt(6, 51, Spaces(4) + "-" + BoardName + "-" + Spaces(4), "board name");
}

}  // namespace

Violations CheckHeaderBox(int number, const ArticleLines& lines) {
  FormCheck check(lines, "header box");
  if (!HasHeaderBox(number)) return {};
  const std::string edge = Repeat(Dash, 48) + Bar + Repeat(Dash, 27);
  check.ExpectLine(1, Cp437("┌") + edge + Cp437("┐"), "top line");
  for (int n = 2; n <= 6; ++n) CheckHeaderRow(check, n);
  check.ExpectLine(7, Cp437("└") + edge + Cp437("┘"), "bottom line");
  CheckLeftPanel(check, number);
  CheckRightPanel(check, number);
  return check.Take();
}

// ---------------------------------------------------------------------------
// OpenBox

namespace {

std::vector<int> OpenBoxTops(int number) {
  if (number == 4) return {9};
  if (number == 7) return {1, 24};
  if (number == 8 || number == 9) return {1};
  return {};
}

bool LooksLikeOpenBox(std::string_view line) {
  return line.starts_with(Cp437("┌") + Repeat(Dash, 5)) ||
         line.starts_with(Cp437("└") + Repeat(Dash, 5)) || line.starts_with(Bar + Spaces(20));
}

// The last line an open box stands over: the line above the next box, or the
// article's last.
int OpenBoxEnd(int number, int top, int count) {
  for (int next : OpenBoxTops(number))
    if (next > top) return next - 1;
  return count;
}

// Only the open row has the sides, at columns 1 and 77; no line below it.
void CheckNoSideBorders(FormCheck& check, int from, int to) {
  for (int n = from; n <= to; ++n) {
    for (size_t column : {1, 77})
      if (Field(check.Line(n), column, Bar.size()) == Bar)
        check.Fail(n, static_cast<int>(column), "side border below the box");
  }
}

}  // namespace

Violations CheckOpenBoxes(int number, const ArticleLines& lines) {
  FormCheck check(lines, "open box");
  std::vector<int> placed;
  for (int top : OpenBoxTops(number)) {
    check.ExpectLine(top, OpenBoxTop, "top line");
    check.ExpectLine(top + 1, OpenBoxRow, "open row");
    CheckNoSideBorders(check, top + 2, OpenBoxEnd(number, top, check.Count()));
    placed.insert(placed.end(), {top, top + 1});
  }
  if (number == 7) {
    check.ExpectLine(21, OpenBoxBottom, "bottom line");
    placed.push_back(21);
  }
  for (int n = HasHeaderBox(number) ? 8 : 1; n <= check.Count(); ++n) {
    if (LooksLikeOpenBox(check.Line(n)) &&
        std::find(placed.begin(), placed.end(), n) == placed.end())
      check.Fail(n, 1, "box line where article " + std::to_string(number) + " has no open box");
  }
  return check.Take();
}

// ---------------------------------------------------------------------------
// BoardAdvert, short form

Violations CheckBoardAdvert(int number, const ArticleLines& lines) {
  FormCheck check(lines, "board advert");
  const int callLine = number <= 3 ? 9 : number == 7 ? 18 : 0;
  if (callLine != 0) check.ExpectLine(callLine, Spaces(22) + AdvertCall, "call line");
  if (number <= 3) {
    check.ExpectLine(8, Spaces(22), "line of spaces");
    const std::string board = "- " + BoardName + "  555-0142  /  555-0187 -";
    check.ExpectLine(10, Spaces(16) + board, "board line");
  } else if (number == 7) {
    const std::string_view board = check.Line(19);
    if (Indent(board) != 28 || board.find(BoardName) == None)
      check.Fail(19, Indent(board), "board line: must name the board from column 29");
  }
  for (int n = 1; n <= check.Count(); ++n) {
    const size_t at = check.Line(n).find(AdvertCall);
    if (at != None && n != callLine) check.Fail(n, at, "call line out of place");
  }
  return check.Take();
}

// ---------------------------------------------------------------------------
// Node banners

namespace {

int NodeCount(int number) {
  return number == 3 ? 2 : number == 6 ? 3 : 0;
}

std::array<std::string, 5> NodeBanner(int node) {
  constexpr std::array<std::string_view, 4> Phones = {"", "555-0142", "555-0187", "555-0163"};
  const std::string dotted = "." + Repeat(Cp437("── - .. · · .. - ──"), 4) + ".";
  const std::string n = std::to_string(node);
  const std::string middle = BoardName + "  -  " + std::string(Phones[static_cast<size_t>(node)]);
  return {"." + Repeat("/\\", 38) + ".", dotted,
          ".--=]] NoDE " + n + Spaces(11) + middle + Spaces(10) + "NoDE " + n + "  [[=--.", dotted,
          "." + Repeat("\\/", 38) + "."};
}

bool LooksLikeBannerLine(std::string_view line) {
  return line.starts_with("./\\/") || line.starts_with(".\\/\\") || line.starts_with(".--=]]") ||
         line.starts_with("." + Dash + Dash + " -");
}

// Banners of consecutive nodes stand together or one short line of spaces apart.
int CheckBanners(FormCheck& check, int first, int nodes, std::vector<int>& placed) {
  constexpr std::array<const char*, 5> Rows = {"top", "dotted rule", "node line", "dotted rule",
                                               "bottom"};
  int n = first;
  for (int node = 1; node <= nodes; ++node) {
    const auto banner = NodeBanner(node);
    for (size_t row = 0; row < banner.size(); ++row, ++n) {
      check.ExpectLine(n, banner[row], "node " + std::to_string(node) + " " + Rows[row]);
      placed.push_back(n);
    }
    const std::string_view gap = check.Line(n);
    if (node < nodes && !gap.empty() && gap.size() <= 20 && IsBlank(gap)) ++n;
  }
  return n - 1;
}

}  // namespace

Violations CheckNodeBanners(int number, const ArticleLines& lines) {
  FormCheck check(lines, "node banner");
  const int nodes = NodeCount(number);
  std::vector<int> placed;
  int first = 1;
  while (first <= check.Count() && !LooksLikeBannerLine(check.Line(first))) ++first;
  if (nodes > 0 && first > check.Count())
    check.Fail(0, 0, "none in article " + std::to_string(number));
  if (nodes > 0 && first <= check.Count()) {
    const int last = CheckBanners(check, first, nodes, placed);
    if (check.Count() - last > 15)
      check.Fail(last, 0,
                 "the banners end " + std::to_string(check.Count() - last) +
                     " lines before the article's end, expected near it");
  }
  for (int n = 1; n <= check.Count(); ++n) {
    if (LooksLikeBannerLine(check.Line(n)) &&
        std::find(placed.begin(), placed.end(), n) == placed.end())
      check.Fail(n, 1,
                 "banner line where article " + std::to_string(number) + " has no node banner");
  }
  return check.Take();
}

// ---------------------------------------------------------------------------
// Rules and section marks

namespace {

enum RuleKind : unsigned {
  NoRule = 0,
  FullRuleKind = 1u << 0,
  WideRuleKind = 1u << 1,
  ShortRuleKind = 1u << 2,
  DoubleRuleKind = 1u << 3,
  StarRuleKind = 1u << 4,
  DiamondRuleKind = 1u << 5,
  UnderlineKind = 1u << 6,
  FramedTitleKind = 1u << 7,
};
constexpr int RuleKindCount = 8;
constexpr std::array<const char*, RuleKindCount> RuleNames = {
    "full rule (78 \"─\")",
    "wide rule (78 \"─\" and two spaces)",
    "short rule (77 \"─\")",
    "double rule",
    "star rule",
    "diamond rule",
    "sub-heading underline",
    "framed section title",
};

// Which rules each article uses, by article number.
constexpr std::array<unsigned, ArticleCount + 1> RulesOf = {
    0,
    StarRuleKind,
    StarRuleKind | UnderlineKind,
    WideRuleKind | DiamondRuleKind | UnderlineKind,
    FullRuleKind | WideRuleKind | ShortRuleKind,
    FullRuleKind | WideRuleKind,
    WideRuleKind | StarRuleKind | FramedTitleKind,
    0,
    0,
    FullRuleKind,
    0,
    0,
    DoubleRuleKind,
    0,
};

// A rule found on a line; `variant` marks the rarer shape of a double rule
// (a second trailing space) or of a diamond rule (from column 3).
struct RuleUse {
  RuleKind kind = NoRule;
  bool variant = false;
};

std::string NameOf(RuleKind kind) {
  for (int i = 0; i < RuleKindCount; ++i)
    if (kind == 1u << i) return RuleNames[static_cast<size_t>(i)];
  return "rule";
}

bool IsDashLine(std::string_view line) {
  const size_t start = Indent(line);
  if (start == line.size()) return false;
  std::string_view rest = line.substr(start);
  while (rest.starts_with(Dash)) rest.remove_prefix(Dash.size());
  return IsBlank(rest);
}

std::string DashRulesOf(int number) {
  std::string names;
  for (RuleKind kind : {FullRuleKind, WideRuleKind, ShortRuleKind, FramedTitleKind})
    if (RulesOf[static_cast<size_t>(number)] & kind)
      names += (names.empty() ? "" : ", ") + NameOf(kind);
  return names.empty() ? "it has none made of \"─\"" : names;
}

// A framed section title: a title line between two equal rules that reach a
// little past it on both sides.
RuleUse CheckFramedTitle(FormCheck& check, int n) {
  const std::string_view rule = check.Line(n), title = check.Line(n + 1);
  const size_t ruleStart = Indent(rule), ruleEnd = rule.find_last_not_of(' ') + 1;
  const size_t titleStart = Indent(title), titleEnd = title.find_last_not_of(' ') + 1;
  if (check.Line(n + 2) != rule) {
    check.Fail(n + 2, 0,
               "framed section title: the rule below differs from line " + std::to_string(n));
  } else if (IsBlank(title) || IsDashLine(title)) {
    check.Fail(n + 1, 0, "framed section title: no title between the rules");
  } else {
    const size_t left = titleStart - ruleStart, right = ruleEnd - titleEnd;
    const bool frames = titleStart >= ruleStart && titleEnd <= ruleEnd;
    if (!frames || std::max(left, right) - std::min(left, right) > 1 || left + right > 8)
      check.Fail(n, ruleStart, "framed section title: the rule does not frame the title below it");
  }
  return {FramedTitleKind, false};
}

RuleUse CheckDashLine(FormCheck& check, int number, int n) {
  const std::string_view line = check.Line(n);
  if (line == FullRule) return {FullRuleKind, false};
  if (line == WideRule) return {WideRuleKind, false};
  if (line == ShortRule) return {ShortRuleKind, false};
  if ((RulesOf[static_cast<size_t>(number)] & FramedTitleKind) && line[0] == ' ')
    return CheckFramedTitle(check, n);
  const size_t start = Indent(line), end = line.find_last_not_of(' ') + 1;
  const size_t dashes = (end - start) / Dash.size();
  check.Fail(n, start,
             std::to_string(dashes) + " \"─\" and " + std::to_string(line.size() - end) +
                 " trailing spaces are none of article " + std::to_string(number) +
                 "'s rules: " + DashRulesOf(number));
  return {};
}

RuleUse CheckDoubleRule(FormCheck& check, int n) {
  const bool variant = check.Line(n).size() == DoubleRule.size() + 1;
  check.ExpectLine(n, variant ? DoubleRule + " " : DoubleRule, "double rule");
  return {DoubleRuleKind, variant};
}

// "(♦)" and "♦" alternate, beginning and ending with "(♦)".
RuleUse CheckDiamondRule(FormCheck& check, int n) {
  const std::string_view line = check.Line(n);
  const size_t start = Indent(line);
  if (start != 1 && start != 2)
    check.Fail(n, start,
               "diamond rule: starts at column " + std::to_string(start + 1) + ", expected 2 or 3");
  bool paired = true;
  for (size_t at = start; at < line.size(); paired = !paired) {
    const std::string_view unit = paired ? "(\x04)" : "\x04";
    if (line.substr(at, unit.size()) != unit) {
      check.Fail(n, at,
                 "diamond rule: found " + Quoted(line.substr(at, unit.size())) + ", expected " +
                     Quoted(unit));
      return {DiamondRuleKind, start == 2};
    }
    at += unit.size();
  }
  if (paired) check.Fail(n, line.size() - 1, "diamond rule: ends in a bare diamond");
  if (line.size() < 76 || line.size() > 80)
    check.Fail(n, 0,
               "diamond rule: " + std::to_string(line.size()) + " characters, expected 76 to 80");
  return {DiamondRuleKind, start == 2};
}

bool IsUnderlineLike(std::string_view line) {
  return line.size() >= 2 && line.find_first_not_of("`'") == None;
}

RuleUse CheckUnderline(FormCheck& check, int n) {
  const std::string_view line = check.Line(n), heading = check.Line(n - 1);
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != (i % 2 == 0 ? '`' : '\'')) {
      check.Fail(n, i, "sub-heading underline: grave accents and apostrophes must alternate");
      break;
    }
  }
  const size_t headingLength = IsBlank(heading) ? 0 : heading.find_last_not_of(' ') + 1;
  if (headingLength == 0 || heading[0] == ' ') {
    check.Fail(n - 1, 1, "sub-heading underline: no sub-heading from column 1 above it");
  } else if (line.size() != headingLength) {
    check.Fail(n, std::min(line.size(), headingLength),
               "sub-heading underline: " + std::to_string(line.size()) +
                   " long under a sub-heading of " + std::to_string(headingLength));
  }
  return {UnderlineKind, false};
}

RuleUse CheckRuleLine(FormCheck& check, int number, int n) {
  const std::string_view line = check.Line(n);
  if (IsDashLine(line)) return CheckDashLine(check, number, n);
  if (line.find(Cp437("═")) != None) return CheckDoubleRule(check, n);
  if (line.find("[*]*[*]") != None) {
    check.ExpectLine(n, StarRule, "star rule");
    return {StarRuleKind, false};
  }
  if (line.find("(\x04)") != None) return CheckDiamondRule(check, n);
  if (IsUnderlineLike(line)) return CheckUnderline(check, n);
  return {};
}

// Each rule the article uses occurs; the rarer shapes as often as the issue has them.
void CheckRuleUse(FormCheck& check, int number, const std::array<int, RuleKindCount>& used,
                  int doubleVariants, int diamondVariants) {
  for (int i = 0; i < RuleKindCount; ++i) {
    if ((RulesOf[static_cast<size_t>(number)] & (1u << i)) && used[static_cast<size_t>(i)] == 0)
      check.Fail(
          0, 0,
          "article " + std::to_string(number) + " has no " + RuleNames[static_cast<size_t>(i)]);
  }
  if (number == 12 && doubleVariants != 1)
    check.Fail(0, 0, std::to_string(doubleVariants) + " double rules of 79, expected one");
  if (number == 3 && diamondVariants != 2)
    check.Fail(0, 0,
               std::to_string(diamondVariants) + " diamond rules from column 3, expected two");
}

}  // namespace

Violations CheckRules(int number, const ArticleLines& lines) {
  FormCheck check(lines, "rule");
  if (number < 1 || number > ArticleCount) return {};
  std::array<int, RuleKindCount> used{};
  int doubleVariants = 0, diamondVariants = 0;
  for (int n = 1; n <= check.Count(); ++n) {
    const RuleUse use = CheckRuleLine(check, number, n);
    if (use.kind == NoRule) continue;
    ++used[static_cast<size_t>(std::countr_zero(static_cast<unsigned>(use.kind)))];
    if (use.variant) ++(use.kind == DoubleRuleKind ? doubleVariants : diamondVariants);
    if (!(RulesOf[static_cast<size_t>(number)] & use.kind))
      check.Fail(n, 1, NameOf(use.kind) + " where article " + std::to_string(number) + " has none");
    if (use.kind == FramedTitleKind) n += 2;
  }
  CheckRuleUse(check, number, used, doubleVariants, diamondVariants);
  return check.Take();
}

// ---------------------------------------------------------------------------
// ContentsTable

namespace {

void CheckContentsLine(FormCheck& check, int n, int article) {
  const CatalogueEntry& entry = IssueCatalogue[static_cast<size_t>(article)];
  const std::string numberText = entry.numberText.Str();
  const std::string_view handle = Writers[static_cast<size_t>(article)].handle;
  const std::string part = "article " + std::to_string(article) + "'s line";
  check.ExpectAt(n, 1, "ARTiCLE " + Spaces(2 - numberText.size()) + numberText, part + ", number");
  check.ExpectAt(n, 11, " of 13 [\x04]  ", part + ", marker");
  check.ExpectAt(n, 23, Pad(entry.title.Str(), 39), part + ", catalogue title");
  check.ExpectAt(n, 62, "- ", part + ", dash");
  check.ExpectAt(n, 64, handle, part + ", handle");
  if (check.Line(n).size() > 63 + handle.size())
    check.Fail(n, 63 + handle.size(), part + ": text after the handle");
}

}  // namespace

Violations CheckContentsTable(int number, const ArticleLines& lines) {
  FormCheck check(lines, "contents table");
  if (number != 1) return {};
  check.ExpectLine(78, Spaces(28) + "- Table of Contents -", "heading");
  if (!IsBlank(check.Line(79))) check.Fail(79, 0, "the line below the heading is not blank");
  for (int article = 1; article <= ArticleCount; ++article)
    CheckContentsLine(check, 79 + article, article);
  return check.Take();
}

// ---------------------------------------------------------------------------
// EndMarker

namespace {

void CheckClosingLine(FormCheck& check, size_t column, const std::string& mark) {
  const int last = check.Count();
  check.ExpectLine(last - 2, FullRule, "full rule above the closing line");
  check.ExpectLine(last - 1, Spaces(column - 1) + mark, "closing line");
  check.ExpectLine(last, FullRule, "full rule as the last line");
}

int SkipBlank(const FormCheck& check, int n) {
  while (n <= check.Count() && IsBlank(check.Line(n))) ++n;
  return n;
}

// Points all round, the writer's signature inside; gives the line after it.
int CheckPointFrame(FormCheck& check, int top) {
  const std::string_view edge = check.Line(top);
  const size_t left = Indent(edge), right = edge.size() - 1;
  if (IsBlank(edge) || edge.size() - left < 10 || edge.find_first_not_of('.', left) != None) {
    check.Fail(top, 0, "no frame of points after the closing rule");
    return top;
  }
  bool hasSignature = false;
  int n = top + 1;
  for (; n <= check.Count() && check.Line(n) != edge && n - top <= 5; ++n) {
    const std::string_view row = check.Line(n);
    if (row.size() != edge.size() || Indent(row) != left || row[right] != '.')
      check.Fail(n, left,
                 "frame of points: its sides are not at columns " + std::to_string(left + 1) +
                     " and " + std::to_string(right + 1));
    hasSignature = hasSignature || row.find(Writers[3].handle) != None;
  }
  if (check.Line(n) != edge) check.Fail(n, left, "frame of points: not closed by a line of points");
  if (!hasSignature) check.Fail(top, left, "frame of points: no signature inside");
  return n + 1;
}

// Article 3 goes on past its closing rule: the frame of points, a banner of
// ten lines, the node banners (checked as such) and a slogan to end on.
void CheckSignOff(FormCheck& check, int from) {
  int n = SkipBlank(check, CheckPointFrame(check, SkipBlank(check, from)));
  const int banner = n;
  while (n <= check.Count() && !IsBlank(check.Line(n))) ++n;
  if (n - banner != 10)
    check.Fail(banner, 0, "banner of " + std::to_string(n - banner) + " lines, expected 10");
  n = SkipBlank(check, n);
  if (!check.Line(n).starts_with("./\\/"))
    check.Fail(n, 0, "no node banner after the ten-line banner");
  const std::string_view slogan = check.Line(check.Count());
  if (IsBlank(slogan) || LooksLikeBannerLine(slogan))
    check.Fail(check.Count(), 0, "no closing slogan as the last line");
}

void CheckTheEnd(FormCheck& check, int number) {
  int at = 1;
  while (at <= check.Count() && check.Line(at) != Spaces(32) + "ThE EnD") ++at;
  if (at > check.Count()) return check.Fail(0, 0, "no \"ThE EnD\" from column 33");
  check.ExpectLine(at - 1, WideRule, "wide rule above \"ThE EnD\"");
  int close = at + 1;
  while (close <= std::min(at + 10, check.Count()) && check.Line(close) != WideRule) ++close;
  if (close > std::min(at + 10, check.Count()))
    return check.Fail(at, 33, "no wide rule within ten lines after \"ThE EnD\"");
  if (SkipBlank(check, at + 1) >= close)
    check.Fail(at + 1, 0, "no contact paragraph before the wide rule");
  if (number == 3) return CheckSignOff(check, close + 1);
  if (close != check.Count() - 1)
    check.Fail(close, 0, "the closing wide rule is not the last line but one");
  check.ExpectLine(check.Count(), "", "one empty line at the end");
}

}  // namespace

Violations CheckEndMarker(int number, const ArticleLines& lines) {
  FormCheck check(lines, "end marker");
  const int last = check.Count();
  if (number == 4) CheckClosingLine(check, 23, "<>>---END.QLM.SHoRTS.---<<>");
  if (number == 5) CheckClosingLine(check, 20, "<>>---END.QLM.NEWS.---<<>");
  if (number == 3 || number == 6) CheckTheEnd(check, number);
  if (number == 7 || number == 11) {
    check.ExpectLine(last - 1, number == 7 ? Cp437("-END∙ARTiCLE-") : "End of file.",
                     "closing line");
    check.ExpectLine(last, "", "one empty line at the end");
  }
  return check.Take();
}

// ---------------------------------------------------------------------------
// "QLM Volume 8 Issue " lines

Violations CheckVolumeLine(int number, const ArticleLines& lines) {
  FormCheck check(lines, "volume line");
  const int place = number == 10 ? check.Count() : number == 11 || number == 12 ? 9 : 0;
  if (place != 0)
    check.ExpectLine(place, "QLM Volume 8 Issue " + IssueCatalogue[number].numberText.Str(),
                     "line");
  for (int n = 1; n <= check.Count(); ++n) {
    if (n != place && check.Line(n).starts_with("QLM Volume 8 Issue"))
      check.Fail(n, 1, "out of place in article " + std::to_string(number));
  }
  return check.Take();
}

// ---------------------------------------------------------------------------
// Signature boxes

namespace {

// The column the box stands at, 0 for none; article 1 signs at its end.
size_t SignatureColumn(int number) {
  return number == 1 ? 1 : number == 3 ? 32 : number == 12 ? 29 : 0;
}

// In article 3 a short word stands before the box; elsewhere only spaces.
bool IsSignaturePrefix(int number, std::string_view prefix) {
  if (number != 3) return IsBlank(prefix);
  const size_t start = Indent(prefix), end = prefix.find(' ', start);
  return start < prefix.size() && end != None && end - start <= 4 && IsBlank(prefix.substr(end));
}

void CheckSignatureMiddle(FormCheck& check, int number, int n, size_t column) {
  const std::string_view line = check.Line(n);
  const Writer& writer = Writers[static_cast<size_t>(number)];
  const std::string box = Cp437("──┼──") + std::string(writer.handle.substr(1)) + Bar;
  if (!IsSignaturePrefix(number, line.substr(0, std::min(column - 1, line.size()))))
    check.Fail(n, 1,
               number == 3 ? "middle line: a short word before the box"
                           : "middle line: spaces before the box");
  if (!check.ExpectAt(n, column, box, "middle line")) return;
  const std::string_view after = line.substr(column - 1 + box.size());
  if (!after.empty() && after != " [" + std::string(writer.areaCode) + "]")
    check.Fail(n, column - 1 + box.size(),
               "middle line: only the writer's area code may follow the box");
}

}  // namespace

Violations CheckSignatureBox(int number, const ArticleLines& lines) {
  FormCheck check(lines, "signature box");
  const size_t column = SignatureColumn(number);
  int top = 0;
  for (int n = 1; n <= check.Count(); ++n) {
    const size_t at = check.Line(n).find(SignatureTop);
    if (at == None) continue;
    if (column == 0 || top != 0)
      check.Fail(n, at, "one where article " + std::to_string(number) + " has none");
    if (column != 0 && top == 0) top = n;
  }
  if (column == 0) return check.Take();
  if (top == 0) {
    check.Fail(0, 0, "none in article " + std::to_string(number));
    return check.Take();
  }
  if (number == 1 && top != check.Count() - 2) check.Fail(top, 0, "it must end the article");
  if (number != 1 && top > 20) check.Fail(top, 0, "expected near the top, by line 20");
  const size_t at = check.Line(top).find(SignatureTop) + 1;
  if (at != column)
    check.Fail(top, at - 1,
               "at column " + std::to_string(at) + ", expected " + std::to_string(column));
  check.ExpectLine(top, Spaces(column - 1) + SignatureTop, "top line");
  CheckSignatureMiddle(check, number, top + 1, column);
  check.ExpectLine(top + 2, Spaces(column - 1) + SignatureBottom, "bottom line");
  return check.Take();
}

// ---------------------------------------------------------------------------
// The tops of articles 4, 7, 8, 9 and 13

namespace {

void CheckLetterDrawing(FormCheck& check) {
  for (int n = 3; n <= 11; ++n) {
    const std::string_view line = check.Line(n);
    if (IsBlank(line)) check.Fail(n, 0, "letter drawing: blank row");
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] != ' ' && BoxCharacters.find(line[i]) == None) {
        check.Fail(n, i, "letter drawing: " + Quoted(line.substr(i, 1)) + " is no box character");
        break;
      }
    }
  }
}

bool IsPunctuationFrame(std::string_view text) {
  const auto isFrame = [](char ch) {
    return ch == ' ' || std::ispunct(static_cast<unsigned char>(ch));
  };
  return !IsBlank(text) && std::all_of(text.begin(), text.end(), isFrame);
}

void CheckTitleLine(FormCheck& check, int number) {
  const std::string_view line = check.Line(3);
  const std::string title = IssueCatalogue[number].title.Str();
  const size_t at = line.find(title);
  if (at == None) return check.Fail(3, 0, "title line: no catalogue title " + Quoted(title));
  if (!IsPunctuationFrame(line.substr(0, at)) ||
      !IsPunctuationFrame(line.substr(at + title.size())))
    check.Fail(3, Indent(line), "title line: the title is not framed by punctuation");
}

void CheckOpenStart(FormCheck& check) {
  const std::string_view first = check.Line(1);
  if (first.empty() || first[0] == ' ')
    check.Fail(1, 1, "article 13 begins with its text at column 1");
  for (int n = 1; n <= 7; ++n) {
    const size_t at = check.Line(n).find_first_of(BoxCharacters);
    if (at != None) check.Fail(n, at, "article 13 begins without a box");
  }
}

}  // namespace

Violations CheckTitleBlock(int number, const ArticleLines& lines) {
  FormCheck check(lines, "title");
  if (number == 4) check.ExpectLine(11, Spaces(28) + "-= QLM Shorts =-", "title banner");
  if (number == 7) CheckLetterDrawing(check);
  if (number == 8 || number == 9) CheckTitleLine(check, number);
  if (number == 13) CheckOpenStart(check);
  return check.Take();
}

// ---------------------------------------------------------------------------
// Body indents

namespace {

struct BodyIndent {
  int article;
  int firstLine;
  int linesBelow;  // the end marks under the body
};

constexpr BodyIndent BodyIndents[] = {
    // article, first body line, lines below the body
    {5, 8, 3},   // below the header box, above the end marker
    {10, 8, 1},  // below the header box, above the volume line
};

// Article 10's banner across the page stands out from column 1.
bool IsFullWidthBanner(std::string_view line) {
  return line.size() == 80 && line.starts_with("-=-=");
}

}  // namespace

Violations CheckBodyIndent(int number, const ArticleLines& lines) {
  FormCheck check(lines, "body indent");
  for (const BodyIndent& body : BodyIndents) {
    if (body.article != number) continue;
    for (int n = body.firstLine; n <= check.Count() - body.linesBelow; ++n) {
      const std::string_view line = check.Line(n);
      if (IsBlank(line) || IsDashLine(line) || IsFullWidthBanner(line)) continue;
      if (Indent(line) < 6)
        check.Fail(
            n, Indent(line),
            "article " + std::to_string(number) + "'s body starts at column 7 or further in");
    }
  }
  return check.Take();
}

// ---------------------------------------------------------------------------
// Each article's codes

namespace {

// The codes besides printable ASCII that each article uses, by article number.
const std::string HeaderBoxCodes = "«»─│┌┐└┘▀▄█▌";
const std::array<std::string, ArticleCount + 1> CodesOf = {
    "",
    HeaderBoxCodes + "¡Æí┼♦",
    HeaderBoxCodes,
    HeaderBoxCodes + "·∙┼░▒▓♦",
    HeaderBoxCodes,
    HeaderBoxCodes,
    HeaderBoxCodes + "·",
    "∙─│┌┐└┘├┤┬┴",
    "─│┌┐",
    "─│┌┐",
    HeaderBoxCodes,
    HeaderBoxCodes,
    HeaderBoxCodes + "┼═",
    "",
};

}  // namespace

Violations CheckArticleCodes(int number, const ArticleLines& lines) {
  FormCheck check(lines, "article codes");
  if (number < 1 || number > ArticleCount) return {};
  const std::string own = Cp437(CodesOf[static_cast<size_t>(number)]);
  for (int n = 1; n <= check.Count(); ++n) {
    const std::string_view line = check.Line(n);
    for (size_t i = 0; i < line.size(); ++i) {
      // A code outside the issue's set is the line rules' to report.
      if (IssueCodes().find(line[i]) == None || own.find(line[i]) != None) continue;
      check.Fail(n, i,
                 "code " + Hex(static_cast<uint8_t>(line[i])) + " (" + Utf8(line.substr(i, 1)) +
                     ") is none of article " + std::to_string(number) + "'s codes");
    }
  }
  return check.Take();
}

// ---------------------------------------------------------------------------
// Article 1's name lists

namespace {

bool InContentsTable(int n) {
  return n >= 80 && n < 80 + ArticleCount;
}

// Four names a line, each "♦" with one space and a name on either side.
void CheckNameLine(FormCheck& check, int n) {
  const std::string_view line = check.Line(n);
  int separators = 0;
  for (size_t at = line.find('\x04'); at != None; at = line.find('\x04', at + 1)) {
    ++separators;
    const bool spaced = at >= 2 && line[at - 1] == ' ' && line[at - 2] != ' ' &&
                        at + 2 < line.size() && line[at + 1] == ' ' && line[at + 2] != ' ';
    if (!spaced) check.Fail(n, at, Quoted("\x04") + " without one space and a name on each side");
  }
  if (separators != 3) check.Fail(n, 0, std::to_string(separators + 1) + " names, expected four");
  if (line.ends_with(' ')) check.Fail(n, line.size() - 1, "space after the last name");
}

}  // namespace

Violations CheckNameLists(int number, const ArticleLines& lines) {
  FormCheck check(lines, "name list");
  if (number != 1) return {};
  // The crews and the boards: two lists of three lines, names joined by "♦".
  std::vector<std::pair<int, int>> lists;  // first line, line count
  for (int n = 1; n <= check.Count(); ++n) {
    if (InContentsTable(n) || check.Line(n).find('\x04') == None) continue;
    if (lists.empty() || lists.back().first + lists.back().second != n) lists.push_back({n, 0});
    ++lists.back().second;
    CheckNameLine(check, n);
  }
  if (lists.size() != 2) check.Fail(0, 0, std::to_string(lists.size()) + " lists, expected two");
  for (const auto& [first, count] : lists)
    if (count != 3)
      check.Fail(first, 0, "list of " + std::to_string(count) + " lines, expected three");
  return check.Take();
}

Violations CheckArticle(int number, const ArticleLines& lines) {
  Violations found = CheckLineCount(number, lines);
  if (number < 1 || number > ArticleCount) return found;
  found += CheckLineRules(lines);
  using Check = Violations (*)(int, const ArticleLines&);
  const Check checks[] = {
      CheckHeaderBox,     CheckOpenBoxes,    CheckBoardAdvert, CheckNodeBanners,  CheckRules,
      CheckContentsTable, CheckEndMarker,    CheckVolumeLine,  CheckSignatureBox, CheckTitleBlock,
      CheckBodyIndent,    CheckArticleCodes, CheckNameLists};
  for (Check check : checks) found += check(number, lines);
  return found;
}

}  // namespace qm::testing
