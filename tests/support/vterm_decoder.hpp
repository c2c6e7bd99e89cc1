// A terminal for frame encoder tests, in process: the bytes are decoded twice
// by libvterm. Once by libvterm's own screen, which gives erased and
// scrolled-in cells the pen's paper (background colour erase, libvterm's
// default), and once by a grid on libvterm's state in which such cells take
// the terminal's default colours (no bce). Both defaults are an odd colour no
// frame holds, so a frame shows right in both only when the bytes never lean
// on what an erase leaves. Stricter still, the grid may hold such cells as
// poison: a fault whatever the frame wants there, for bytes that must draw
// every cell they show. The grid also records every scroll the terminal
// made, to show which rows moved.
//
// libvterm does not know the palette sequences (the Linux console's ESC ] P
// n rrggbb and ESC ] R, OSC 4 and OSC 104): Feed takes them out of the bytes
// and sets libvterm's palette, which starts in an odd colour no frame holds.
// Cells are told right by the frame's RGB unless ExpectColours says how.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pc/cp437.hpp"
#include "pc/frame.hpp"
#include "tests/support/palette_sequences.hpp"
#include "tests/support/vterm_grid.hpp"

namespace qm::testing {

// The first code point of text in UTF-8 (U+FFFD for none).
inline char32_t FirstCodePoint(const std::string& text) {
  if (text.empty()) return U'\uFFFD';
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length && k < text.size(); ++k)
    codePoint = codePoint << 6 | (static_cast<unsigned char>(text[k]) & 0x3F);
  return codePoint;
}

class DecodedTerminal {
 public:
  // Rows top..bottom (0-based, inclusive) moved by amount: > 0 up.
  struct ScrollRecord {
    int top;
    int bottom;
    int amount;
    bool operator==(const ScrollRecord&) const = default;
  };

  // Which decodings Mismatch looks at.
  enum class Decoding { Both, Bce, NoBce };
  // What the grid's erased and scrolled-in cells are to Mismatch.
  enum class GridErase { DefaultColours, Poison };
  // What one Feed did to the palette.
  struct PaletteWrites {
    int entries = 0;  // entries set
    int resets = 0;   // the terminal's own palette given back
  };
  // Empty when shown is how want's ink (paper false) or paper should show.
  using ColourCheck =
      std::function<std::string(const VTermColor& shown, const Cell& want, bool paper)>;

  // glyphs: the character each code should show.
  DecodedTerminal(int columns, int rows, const std::array<char32_t, 256>& glyphs = Cp437Glyphs())
      : columns_(columns), rows_(rows), glyphs_(glyphs) {
    vterm_color_rgb(&defaultFore_, 1, 2, 3);
    vterm_color_rgb(&defaultBack_, 200, 0, 200);
    screenTerm_ = vterm_new(rows, columns);
    vterm_set_utf8(screenTerm_, 1);
    vterm_screen_reset(vterm_obtain_screen(screenTerm_), 1);
    vterm_state_set_default_colors(vterm_obtain_state(screenTerm_), &defaultFore_, &defaultBack_);
    gridTerm_ = vterm_new(rows, columns);
    vterm_set_utf8(gridTerm_, 1);
    grid_ = vterm_obtain_state(gridTerm_);
    static const VTermStateCallbacks callbacks = [] {
      VTermStateCallbacks set{};
      set.putglyph = OnGlyph;
      set.scrollrect = OnScroll;
      set.moverect = OnMove;
      set.erase = OnErase;
      set.settermprop = OnProp;
      return set;
    }();
    vterm_state_set_callbacks(grid_, &callbacks, this);
    vterm_state_set_default_colors(grid_, &defaultFore_, &defaultBack_);
    cells_.assign(static_cast<size_t>(columns * rows), ErasedCell());
    vterm_state_reset(grid_, 1);
    RestorePalette();
  }
  ~DecodedTerminal() {
    vterm_free(screenTerm_);
    vterm_free(gridTerm_);
  }
  DecodedTerminal(const DecodedTerminal&) = delete;
  DecodedTerminal& operator=(const DecodedTerminal&) = delete;

  void ExpectGlyphs(const std::array<char32_t, 256>& glyphs) { glyphs_ = glyphs; }

  void ExpectColours(ColourCheck check) { colourCheck_ = std::move(check); }
  void Check(Decoding decoding) { decoding_ = decoding; }
  void Check(GridErase erase) { gridErase_ = erase; }

  PaletteWrites Feed(const std::string& bytes) {
    PaletteWrites writes;
    size_t from = 0;
    for (size_t at = bytes.find("\x1b]"); at != std::string::npos; at = bytes.find("\x1b]", from)) {
      Write(bytes.substr(from, at - from));
      const size_t end = TakePaletteSequence(bytes, at, writes);
      if (end == at) {
        if (paletteFault_.empty()) paletteFault_ = "an unknown ESC ] at byte " + std::to_string(at);
        from = at + 2;
      } else {
        from = end;
      }
    }
    Write(bytes.substr(from));
    return writes;
  }

  // The first ESC ] that was none of the palette sequences; empty if none.
  const std::string& PaletteFault() const { return paletteFault_; }
  // Palette entry index (0-15) as the terminal holds it now.
  Rgb PaletteEntry(int index) const {
    VTermColor colour{};
    vterm_state_get_palette_color(vterm_obtain_state(screenTerm_), index, &colour);
    return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
  }

  // Where a decoding Check names first differs from frame placed at the origin (the
  // rest black); empty if nowhere.
  std::string Mismatch(const Frame& frame, int originColumn, int originRow) const {
    if (badWidth_) return "a glyph of width other than 1";
    for (int row = 0; row < rows_; ++row)
      for (int column = 0; column < columns_; ++column) {
        Cell want;
        const int x = column - originColumn, y = row - originRow;
        if (x >= 0 && x < frame.columns && y >= 0 && y < frame.rows) want = frame.At(x, y);
        std::string fault = CellMismatch(column, row, want);
        if (!fault.empty()) return fault;
      }
    return "";
  }

  // The cell as libvterm's own screen holds it.
  VTermScreenCell ScreenCell(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(screenTerm_), VTermPos{row, column}, &cell);
    return cell;
  }

  bool CursorVisible() const { return cursorVisible_; }
  std::pair<int, int> CursorAt() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(grid_, &pos);
    return {pos.col, pos.row};
  }
  // The scrolls made since the last call.
  std::vector<ScrollRecord> TakeScrolls() { return std::exchange(scrolls_, {}); }

 private:
  struct GridCell {
    char32_t glyph;
    VTermColor fore;
    VTermColor back;
    bool erased;  // left by an erase or a scroll, never drawn since
  };

  GridCell ErasedCell() const { return {U' ', defaultFore_, defaultBack_, true}; }

  void Write(const std::string& bytes) {
    vterm_input_write(screenTerm_, bytes.data(), bytes.size());
    vterm_input_write(gridTerm_, bytes.data(), bytes.size());
  }

  void SetPaletteEntry(int index, Rgb colour) {
    VTermColor set;
    vterm_color_rgb(&set, colour.red, colour.green, colour.blue);
    vterm_state_set_palette_color(vterm_obtain_state(screenTerm_), index, &set);
    vterm_state_set_palette_color(grid_, index, &set);
  }
  void RestorePalette() {
    for (int index = 0; index < 16; ++index) SetPaletteEntry(index, OwnPalette);
  }

  // The palette sequence at at applied; returns its end, or at for none.
  size_t TakePaletteSequence(const std::string& s, size_t at, PaletteWrites& writes) {
    PaletteChange change;
    const size_t end = ReadPaletteSequence(s, at, change);
    if (end == std::string::npos || end == at) return at;
    if (change.index < 0) {
      RestorePalette();
      ++writes.resets;
    } else {
      SetPaletteEntry(change.index, change.colour);
      ++writes.entries;
    }
    return end;
  }

  std::string ColourFault(const VTermColor& shown, const Cell& want, bool paper) const {
    if (colourCheck_) return colourCheck_(shown, want, paper);
    return ColourIs(shown, paper ? want.back : want.fore) ? "" : "not the RGB";
  }

  static bool ColourIs(const VTermColor& colour, const Rgb& want) {
    return VTERM_COLOR_IS_RGB(&colour) && (colour.type & VTERM_COLOR_DEFAULT_MASK) == 0 &&
           colour.rgb.red == want.red && colour.rgb.green == want.green &&
           colour.rgb.blue == want.blue;
  }

  std::string CellMismatch(int column, int row, const Cell& want) const {
    const bool blank = want.ch == 0x00 || want.ch == 0x20 || want.ch == 0xFF;
    const char32_t glyph = glyphs_[want.ch == 0 ? 0x20 : want.ch];
    char where[64];
    std::snprintf(where, sizeof where, "cell %d,%d (code %02X): ", column, row, want.ch);
    // Appended, not joined with +, which trips g++ 12's -Wrestrict.
    const auto fault = [&where](const char* what) { return std::string(where).append(what); };
    std::string colour;
    if (decoding_ != Decoding::NoBce) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(vterm_obtain_screen(screenTerm_), VTermPos{row, column}, &cell);
      const char32_t shown = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
      if (shown != glyph) return fault("glyph (bce)");
      if (!(colour = ColourFault(cell.bg, want, true)).empty())
        return fault("background (bce): ").append(colour);
      if (!blank && !(colour = ColourFault(cell.fg, want, false)).empty())
        return fault("foreground (bce): ").append(colour);
    }
    if (decoding_ == Decoding::Bce) return "";
    const GridCell& grid = cells_[static_cast<size_t>(row * columns_ + column)];
    if (gridErase_ == GridErase::Poison && grid.erased)
      return fault("grid cell left erased or scrolled in");
    if (grid.glyph != glyph) return fault("glyph (no bce)");
    if (!(colour = ColourFault(grid.back, want, true)).empty())
      return fault("background (no bce): ").append(colour);
    if (!blank && !(colour = ColourFault(grid.fore, want, false)).empty())
      return fault("foreground (no bce): ").append(colour);
    return "";
  }

  static int OnGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* self = static_cast<DecodedTerminal*>(user);
    if (info->width != 1) self->badWidth_ = true;
    VTermValue fore{}, back{};
    vterm_state_get_penattr(self->grid_, VTERM_ATTR_FOREGROUND, &fore);
    vterm_state_get_penattr(self->grid_, VTERM_ATTR_BACKGROUND, &back);
    self->cells_[static_cast<size_t>(pos.row * self->columns_ + pos.col)] = {
        info->chars[0] == 0 ? U' ' : static_cast<char32_t>(info->chars[0]), fore.color, back.color,
        false};
    return 1;
  }
  // Recorded, then left to libvterm to do by moverect and erase.
  static int OnScroll(VTermRect rect, int downward, int rightward, void* user) {
    auto* self = static_cast<DecodedTerminal*>(user);
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != self->columns_)
      self->scrolls_.push_back({-1, -1, 0});  // sideways or partial rows: never ours
    else
      self->scrolls_.push_back({rect.start_row, rect.end_row - 1, downward});
    return 0;
  }
  static int OnMove(VTermRect dest, VTermRect src, void* user) {
    auto* self = static_cast<DecodedTerminal*>(user);
    MoveGridRect(self->cells_, self->columns_, dest, src);
    return 1;
  }
  static int OnErase(VTermRect rect, int, void* user) {
    auto* self = static_cast<DecodedTerminal*>(user);
    FillGridRect(self->cells_, self->columns_, rect, self->ErasedCell());
    return 1;
  }
  static int OnProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE)
      static_cast<DecodedTerminal*>(user)->cursorVisible_ = value->boolean;
    return 1;
  }

  // The terminal's own palette, before and after the program's.
  static constexpr Rgb OwnPalette{1, 2, 3};

  int columns_;
  int rows_;
  std::array<char32_t, 256> glyphs_;
  VTermColor defaultFore_{};
  VTermColor defaultBack_{};
  VTerm* screenTerm_ = nullptr;
  VTerm* gridTerm_ = nullptr;
  VTermState* grid_ = nullptr;
  std::vector<GridCell> cells_;
  std::vector<ScrollRecord> scrolls_;
  bool cursorVisible_ = true;
  bool badWidth_ = false;
  ColourCheck colourCheck_;
  Decoding decoding_ = Decoding::Both;
  GridErase gridErase_ = GridErase::DefaultColours;
  std::string paletteFault_;
};

}  // namespace qm::testing
