// The console font's character list from the kernel, and the table of
// substitutes for the code page 437 glyphs a console font may lack: the
// box drawing falls back to its double or single form, the blocks and
// shades to each other, and everything at last to the ASCII it looks most
// like.
#include "terminal/profile/console_font.hpp"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "pc/cp437.hpp"

namespace qm {

namespace {

struct Substitutes {
  char32_t glyph;
  std::u32string_view instead;  // best first; the last one ASCII
};

// clang-format off
constexpr Substitutes Table[] = {
    // glyph  substitutes
    {U'☺', U"☻o"},  {U'☻', U"☺o"},  {U'♥', U"♡*"},   {U'♦', U"◊*"},   {U'♣', U"♧*"},
    {U'♠', U"♤*"},  {U'•', U"∙●·*"}, {U'◘', U"█▓#"},  {U'○', U"◦o"},   {U'◙', U"◘█▓#"},
    {U'♂', U"m"},   {U'♀', U"f"},   {U'♪', U"♫d"},   {U'♫', U"♪d"},   {U'☼', U"¤*"},
    {U'►', U"▶▸>"}, {U'◄', U"◀◂<"}, {U'↕', U"↨|"},   {U'‼', U"!"},    {U'¶', U"P"},
    {U'§', U"S"},   {U'▬', U"■▄-"}, {U'↨', U"↕|"},   {U'↑', U"▲^"},   {U'↓', U"▼v"},
    {U'→', U"►>"},  {U'←', U"◄<"},  {U'∟', U"└L"},   {U'↔', U"-"},    {U'▲', U"↑^"},
    {U'▼', U"↓v"},  {U'⌂', U"^"},
    // 80-AF
    {U'Ç', U"C"}, {U'ü', U"u"}, {U'é', U"e"}, {U'â', U"a"}, {U'ä', U"a"}, {U'à', U"a"},
    {U'å', U"a"}, {U'ç', U"c"}, {U'ê', U"e"}, {U'ë', U"e"}, {U'è', U"e"}, {U'ï', U"i"},
    {U'î', U"i"}, {U'ì', U"i"}, {U'Ä', U"A"}, {U'Å', U"A"}, {U'É', U"E"}, {U'æ', U"a"},
    {U'Æ', U"A"}, {U'ô', U"o"}, {U'ö', U"o"}, {U'ò', U"o"}, {U'û', U"u"}, {U'ù', U"u"},
    {U'ÿ', U"y"}, {U'Ö', U"O"}, {U'Ü', U"U"}, {U'¢', U"c"}, {U'£', U"L"}, {U'¥', U"Y"},
    {U'₧', U"P"}, {U'ƒ', U"f"}, {U'á', U"a"}, {U'í', U"i"}, {U'ó', U"o"}, {U'ú', U"u"},
    {U'ñ', U"n"}, {U'Ñ', U"N"}, {U'ª', U"a"}, {U'º', U"o"}, {U'¿', U" "}, {U'⌐', U"¬-"},
    {U'¬', U"-"}, {U'½', U"/"}, {U'¼', U"/"}, {U'¡', U"!"}, {U'«', U"<"}, {U'»', U">"},
    // B0-DF: shades and blocks
    {U'░', U"▒▓:"}, {U'▒', U"░▓%"}, {U'▓', U"█▒░#"}, {U'█', U"▓▒#"},
    {U'▄', U"█▓#"}, {U'▌', U"█▓#"}, {U'▐', U"█▓#"},  {U'▀', U"█▓#"},
    // B0-DF: single lines, then double, then mixed
    {U'│', U"║|"}, {U'─', U"═-"}, {U'┤', U"╣+"}, {U'┐', U"╗+"}, {U'└', U"╚+"}, {U'┴', U"╩+"},
    {U'┬', U"╦+"}, {U'├', U"╠+"}, {U'┼', U"╬+"}, {U'┘', U"╝+"}, {U'┌', U"╔+"},
    {U'║', U"│|"}, {U'═', U"─="}, {U'╣', U"┤+"}, {U'╗', U"┐+"}, {U'╝', U"┘+"}, {U'╚', U"└+"},
    {U'╔', U"┌+"}, {U'╩', U"┴+"}, {U'╦', U"┬+"}, {U'╠', U"├+"}, {U'╬', U"┼+"},
    {U'╡', U"╣┤+"}, {U'╢', U"╣┤+"}, {U'╖', U"╗┐+"}, {U'╕', U"╗┐+"}, {U'╜', U"╝┘+"},
    {U'╛', U"╝┘+"}, {U'╞', U"╠├+"}, {U'╟', U"╠├+"}, {U'╧', U"╩┴+"}, {U'╨', U"╩┴+"},
    {U'╤', U"╦┬+"}, {U'╥', U"╦┬+"}, {U'╙', U"╚└+"}, {U'╘', U"╚└+"}, {U'╒', U"╔┌+"},
    {U'╓', U"╔┌+"}, {U'╫', U"╬┼+"}, {U'╪', U"╬┼+"},
    // E0-FF
    {U'α', U"a"},  {U'ß', U"βB"}, {U'Γ', U"r"},  {U'π', U"n"},  {U'Σ', U"E"},  {U'σ', U"o"},
    {U'µ', U"μu"}, {U'τ', U"t"},  {U'Φ', U"ØO"}, {U'Θ', U"0"},  {U'Ω', U"O"},  {U'δ', U"ðd"},
    {U'∞', U"8"},  {U'φ', U"øo"}, {U'ε', U"e"},  {U'∩', U"n"},  {U'≡', U"="},  {U'±', U"+"},
    {U'≥', U">"},  {U'≤', U"<"},  {U'⌠', U"|"},  {U'⌡', U"|"},  {U'÷', U"/"},  {U'≈', U"~"},
    {U'°', U"o"},  {U'∙', U"·."}, {U'·', U"."},  {U'√', U"v"},  {U'ⁿ', U"n"},  {U'²', U"2"},
    {U'■', U"▪#"}, {U'\u00A0', U" "},
};
// clang-format on

constexpr bool Printable(char32_t c) {
  return c >= 0x20 && c < 0x7F;
}

constexpr bool WellFormed(const Substitutes& row) {
  if (row.instead.empty() || !Printable(row.instead.back())) return false;
  return std::none_of(row.instead.begin(), row.instead.end(),
                      [&row](char32_t c) { return c == U'◆' || c == U'?' || c == row.glyph; });
}
static_assert(std::all_of(std::begin(Table), std::end(Table), WellFormed));

char32_t Substitute(char32_t glyph, const std::function<bool(char32_t)>& fontHas) {
  const auto row = std::find_if(std::begin(Table), std::end(Table),
                                [glyph](const Substitutes& s) { return s.glyph == glyph; });
  if (row == std::end(Table)) return U' ';
  for (const char32_t c : row->instead) {
    if (Printable(c) || fontHas(c)) return c;
  }
  return U' ';  // not reached: every row ends in ASCII
}

}  // namespace

std::vector<char32_t> ConsoleFontCharacters(int fd) {
  // Asked with room for none, the kernel says how many there are; the font
  // may change between the two calls, so ask again while it grows.
  std::vector<unipair> pairs;
  for (int attempt = 0; attempt < 4; ++attempt) {
    unimapdesc desc{};
    desc.entry_ct = static_cast<unsigned short>(pairs.size());
    desc.entries = pairs.empty() ? nullptr : pairs.data();
    if (ioctl(fd, GIO_UNIMAP, &desc) == 0) {
      pairs.resize(std::min<size_t>(pairs.size(), desc.entry_ct));
      std::vector<char32_t> characters;
      characters.reserve(pairs.size());
      for (const unipair& pair : pairs) characters.push_back(pair.unicode);
      std::sort(characters.begin(), characters.end());
      characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
      return characters;
    }
    if (errno != ENOMEM || desc.entry_ct <= pairs.size()) return {};
    pairs.resize(desc.entry_ct);
  }
  return {};
}

std::array<std::string, 256> ConsoleGlyphs(const std::function<bool(char32_t)>& fontHas) {
  std::array<std::string, 256> glyphs;
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(code));
    if (Printable(glyph) || fontHas(glyph)) {
      glyphs[code] = Cp437Utf8(static_cast<uint8_t>(code));
    } else {
      AppendUtf8(glyphs[code], Substitute(glyph, fontHas));
    }
  }
  return glyphs;
}

std::string MissingBlocksNotice(const std::function<bool(char32_t)>& fontHas) {
  constexpr std::u32string_view Blocks = U"░▒▓█▄▌▐▀";
  if (std::all_of(Blocks.begin(), Blocks.end(), fontHas)) return {};
  return "quillmoor: this console font lacks some block glyphs; the screens are drawn with\r\n"
         "quillmoor: the nearest it has. For the real ones: setfont FullGreek-VGA16\r\n";
}

}  // namespace qm
