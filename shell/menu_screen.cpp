// The menu screen, built at compile time: the magazine's initials in block
// letters, its name with Greek capitals, a blue rule beside the menu, and
// the thirteen titles taken from the catalogue itself.
#include "shell/menu_screen.hpp"

#include <string_view>

#include "issue/catalogue.hpp"

namespace qm {

namespace {

constexpr uint8_t Blank = 0x0F;  // white on black
constexpr uint8_t Magenta = 0x05;
constexpr uint8_t DarkGrey = 0x08;
constexpr uint8_t Blue = 0x01;
constexpr uint8_t Cyan = 0x03;
constexpr int LetterTop = 8;
constexpr int LetterLeft = 12;

// The initials, rows 8 to 14 from column 12. Legend: # full block, h lower
// half, l left half; the shading and the dark edge are worked out below.
constexpr std::string_view Letters[] = {
    // QQQQQQ LLLLL MMMMMM
    " ####  ##    #h  h#", "##  ## ##    ##hh##", "##  ## ##    ######", "##  ## ##    ## l##",
    "## h## ##    ##  ##", "##  #l ##    ##  ##", " ####h ##### ##  ##",
};
// Where each letter starts and ends in a row of Letters (0-based, inclusive).
constexpr int LetterSpans[3][2] = {{0, 5}, {7, 11}, {13, 18}};

constexpr void Put(ScreenImage& image, int column, int row, uint8_t ch, uint8_t attr) {
  const size_t at = static_cast<size_t>((row - 1) * 160 + (column - 1) * 2);
  image[at] = ch;
  image[at + 1] = attr;
}

// Towards the lower left corner of a letter the blocks fade out.
constexpr uint8_t Shade(int row, int offset) {
  const int distance = (LetterTop + 6 - row) + offset;
  return distance <= 2 ? 0xB0 : distance == 3 ? 0xB1 : distance == 4 ? 0xB2 : 0xDB;
}

constexpr void DrawLetters(ScreenImage& image) {
  for (int r = 0; r < 7; ++r) {
    const std::string_view line = Letters[r];
    const int row = LetterTop + r;
    for (const auto& span : LetterSpans) {
      for (int i = span[0]; i <= span[1] && i < static_cast<int>(line.size()); ++i) {
        const char cell = line[static_cast<size_t>(i)];
        const int column = LetterLeft + i;
        const bool strokeStart = i == span[0] || line[static_cast<size_t>(i - 1)] == ' ';
        if (cell == 'h') Put(image, column, row, 0xDC, Magenta);
        if (cell == 'l') Put(image, column, row, 0xDD, Magenta);
        if (cell != '#') continue;
        if (strokeStart)
          Put(image, column, row, 0xDE, DarkGrey);
        else
          Put(image, column, row, Shade(row, i - span[0]), Magenta);
      }
    }
  }
}

// "Quillmoor Magazine" with theta and mu for the capitals.
constexpr void DrawName(ScreenImage& image) {
  constexpr std::string_view Name =
      "\xE9uillmoor \xE6"
      "agazine";
  for (size_t i = 0; i < Name.size(); ++i) {
    const bool capital = i == 0 || Name[i - 1] == ' ';
    const uint8_t attr = Name[i] == ' ' ? Blank : capital ? Blue : Cyan;
    Put(image, LetterLeft + static_cast<int>(i), 16, static_cast<uint8_t>(Name[i]), attr);
  }
}

constexpr ScreenImage BuildMenuScreen() {
  ScreenImage image{};
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) Put(image, column, row, ' ', Blank);
  for (int k = 1; k <= ArticleCount; ++k) {
    Put(image, 37, k + 5, 0xB3, Blue);
    const std::string_view title = ArticleTitles[static_cast<size_t>(k)];
    for (size_t i = 0; i < title.size(); ++i)
      Put(image, 44 + static_cast<int>(i), k + 5, static_cast<uint8_t>(title[i]), Blank);
  }
  DrawLetters(image);
  DrawName(image);
  return image;
}

}  // namespace

constexpr ScreenImage MenuScreenImage = BuildMenuScreen();
const ScreenImage MenuScreen = MenuScreenImage;

}  // namespace qm
