// Turns one article's UTF-8 text into the C++ source of its module: the
// lines as code page 437 bytes, built into the program. The text must be
// exactly what the screen shows, so anything the screen could not show (a
// glyph whose code the console acts on as a control, bytes that are not
// strict UTF-8) fails the build with its file, line and column.
//
//   article_compiler INPUT.txt OUTPUT.cpp NUMBER
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cp437.hpp"
#include "pc/video.hpp"

namespace {

constexpr size_t LineCapacity = 80;

struct Failure {
  size_t line;
  size_t column;  // 0 when the whole line is meant
  std::string what;
};

// One UTF-8 character, or what is wrong with the bytes where it should start.
struct Decoded {
  char32_t codePoint = 0;
  std::string error;
};

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string CodePointName(char32_t codePoint) {
  return "U+" + Hex(static_cast<unsigned>(codePoint), 4);
}

// Decodes the character at text[i] and moves i past it. Only the shortest
// form of a scalar value is UTF-8: overlong forms, surrogates and values past
// U+10FFFF are refused as a strict decoder refuses them.
Decoded NextCodePoint(const std::string& text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i++);
  if (lead < 0x80) return {lead, {}};
  const int extra = (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 0;
  if (extra == 0) return {0, "broken UTF-8: byte 0x" + Hex(lead, 2) + " starts no character"};
  char32_t codePoint = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k, ++i) {
    if (i >= text.size() || (byte(i) & 0xC0) != 0x80)
      return {0, "truncated UTF-8: 0x" + Hex(lead, 2) + " wants " + std::to_string(extra) +
                     " continuation byte" + (extra > 1 ? "s" : "") + ", found " +
                     std::to_string(k)};
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  constexpr char32_t ShortestFrom[] = {0, 0x80, 0x800, 0x10000};
  if (codePoint < ShortestFrom[extra])
    return {0, "overlong UTF-8: " + std::to_string(extra + 1) + " bytes for " +
                   CodePointName(codePoint)};
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
    return {0, "UTF-8 of surrogate " + CodePointName(codePoint) + ", which is no character"};
  if (codePoint > 0x10FFFF)
    return {0, "UTF-8 of " + CodePointName(codePoint) + ", beyond U+10FFFF"};
  return {codePoint, {}};
}

// Whether the teletype, which writes every article line to the screen, acts
// on code instead of drawing its glyph. It is asked, not listed, so that the
// compiler refuses exactly what the console would act on.
bool ActsAsControl(uint8_t code) {
  static const std::array<bool, 256> acts = [] {
    std::array<bool, 256> table{};
    static qm::Video video;
    for (int c = 0; c < 256; ++c) {
      video.SetMode(3, 25);
      video.SetCursorPosition(1, 1);
      video.Teletype(static_cast<uint8_t>(c), qm::Video::BlankAttr);
      const bool drawn = video.CharAt(1, 1) == c && video.cursorColumn == 2 && video.cursorRow == 1;
      table[static_cast<size_t>(c)] = !drawn;
    }
    return table;
  }();
  return acts[code];
}

std::optional<Failure> ConvertLine(const std::string& text, size_t lineNumber, std::string& out) {
  size_t column = 0;
  for (size_t i = 0; i < text.size();) {
    ++column;
    const Decoded decoded = NextCodePoint(text, i);
    const char32_t cp = decoded.codePoint;
    if (!decoded.error.empty()) return Failure{lineNumber, column, decoded.error};
    if (cp == U'\t') return Failure{lineNumber, column, "tab"};
    if (cp < 0x20 || cp == 0x7F)
      return Failure{lineNumber, column, "control character " + CodePointName(cp)};
    const auto code = qm::UnicodeToCp437(cp);
    if (!code) return Failure{lineNumber, column, CodePointName(cp) + " has no code page 437 form"};
    if (ActsAsControl(*code))
      return Failure{lineNumber, column,
                     CodePointName(cp) + " is code 0x" + Hex(*code, 2) +
                         ", which the console acts on instead of drawing"};
    if (column > LineCapacity) return Failure{lineNumber, column, "line longer than 80 columns"};
    out.push_back(static_cast<char>(*code));
  }
  return std::nullopt;
}

// A C++ string literal of bytes; octal escapes never run into what follows.
std::string Literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char b : bytes) {
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?') {
      out.push_back(static_cast<char>(b));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", b);
      out += escape;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: article_compiler INPUT.txt OUTPUT.cpp NUMBER\n");
    return 2;
  }
  const std::string input = argv[1];
  const int number = std::atoi(argv[3]);
  std::ifstream in(input, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
    return 1;
  }
  std::vector<std::string> lines;
  std::optional<Failure> failure;
  size_t start = 0;
  while (start < text.size() && !failure) {
    // An unended last line is read too, so that a fault in it is named first.
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string bytes;
    failure = ConvertLine(text.substr(start, end - start), lines.size() + 1, bytes);
    if (!failure && end == text.size())
      failure = Failure{lines.size() + 1, 0, "missing final line end"};
    lines.push_back(bytes);
    start = end + 1;
  }
  if (failure) {
    if (failure->column)
      std::fprintf(stderr, "%s:%zu:%zu: error: %s\n", input.c_str(), failure->line, failure->column,
                   failure->what.c_str());
    else
      std::fprintf(stderr, "%s:%zu: error: %s\n", input.c_str(), failure->line,
                   failure->what.c_str());
    return 1;
  }
  std::ostringstream out;
  char name[16];
  std::snprintf(name, sizeof name, "article%02d", number);
  const std::string shown = input.substr(input.find_last_of('/') + 1);
  out << "// Generated by article_compiler from issue/" << shown
      << "; edit the text, not this file.\n"
      << "#include \"issue/article_module.hpp\"\n\n"
      << "namespace qm::" << name << " {\n\n"
      << "namespace {\n"
      << "constexpr std::string_view Content[] = {\n";
  for (const std::string& line : lines)
    out << "    std::string_view(" << Literal(line) << ", " << line.size() << "),\n";
  out << "};\n"
      << "}  // namespace\n\n"
      << "static_assert(std::size(Content) == LineCount, \"the text has another line count than "
         "the catalogue\");\n\n"
      << "LineTable<LineCount> lines;\n\n"
      << "void BuildArticle() { BuildLineTable(Content, lines.data(), LineCount); }\n\n"
      << "}  // namespace qm::" << name << "\n";
  std::ofstream file(argv[2], std::ios::binary);
  file << out.str();
  return file.good() ? 0 : 1;
}
