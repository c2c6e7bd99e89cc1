// The Linux console as a decoder of the frame encoder's bytes, for what
// libvterm does not do as the console does: SGR 90-97 turn bold on as well
// as choosing the colour, bold stays on through 30-37 and shows them bright,
// and only 22 and 0 turn it off; 100-107 are 40-47. libvterm parses the
// bytes (cursor, erases, scrolls); its pen changes drive the console's own
// pen here, and each cell keeps its colour numbers as the console shows them.
//
// The two kinds of console differ in the palette: on the VGA text console a
// palette change recolours every cell at once, on a framebuffer console only
// what is drawn after it. Each cell also keeps the colours its pixels got
// when it was drawn (or erased), so both can be checked.
//
// It also records, for each glyph, where it went and whether the cursor was
// hidden, to show the order a frame is drawn in.
#pragma once

#include <vterm.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/cp437.hpp"
#include "pc/frame.hpp"
#include "terminal/draw/colour_mode.hpp"
#include "tests/support/palette_sequences.hpp"
#include "tests/support/vterm_grid.hpp"

namespace qm::testing {

class ConsoleScreen {
 public:
  struct ConsoleCell {
    char32_t glyph = U' ';
    int ink = 7;    // ANSI order, 0-15, bold folded in
    int paper = 0;  // ANSI order, 0-7
    Rgb inkDrawn;   // the palette's colours when it was drawn
    Rgb paperDrawn;
  };
  struct GlyphWrite {
    int column;
    int row;
    bool cursorHidden;
  };

  ConsoleScreen(int columns, int rows) : columns_(columns), rows_(rows) {
    for (int ansi = 0; ansi < 16; ++ansi) palette_[static_cast<size_t>(ansi)] = AnsiReference(ansi);
    term_ = vterm_new(rows, columns);
    vterm_set_utf8(term_, 1);
    state_ = vterm_obtain_state(term_);
    static const VTermStateCallbacks callbacks = [] {
      VTermStateCallbacks set{};
      set.putglyph = OnGlyph;
      set.moverect = OnMove;
      set.erase = OnErase;
      set.setpenattr = OnPen;
      set.settermprop = OnProp;
      return set;
    }();
    vterm_state_set_callbacks(state_, &callbacks, this);
    cells_.assign(static_cast<size_t>(columns * rows), Blank());
    vterm_state_reset(state_, 1);
  }
  ~ConsoleScreen() { vterm_free(term_); }
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  // Returns false on an ESC ] that is none of the console's palette sequences.
  bool Feed(std::string_view bytes) {
    size_t from = 0;
    for (size_t at = bytes.find("\x1b]"); at != std::string_view::npos;
         at = bytes.find("\x1b]", from)) {
      Write(bytes.substr(from, at - from));
      PaletteChange change;
      const size_t end = ReadPaletteSequence(bytes, at, change);
      if (end == std::string_view::npos || end == at) return false;
      if (change.index < 0)
        for (int ansi = 0; ansi < 16; ++ansi)
          palette_[static_cast<size_t>(ansi)] = AnsiReference(ansi);
      else
        palette_[static_cast<size_t>(change.index)] = change.colour;
      from = end;
    }
    Write(bytes.substr(from));
    return true;
  }

  const ConsoleCell& At(int column, int row) const {
    return cells_[static_cast<size_t>(row * columns_ + column)];
  }
  Rgb Palette(int ansi) const { return palette_[static_cast<size_t>(ansi)]; }
  bool CursorVisible() const { return cursorVisible_; }
  std::vector<GlyphWrite> TakeWrites() { return std::exchange(writes_, {}); }

  // Where frame (at the origin, the rest black blanks) and the screen first
  // differ: glyph and colour numbers, and with drawnColours the colours the
  // pixels got (a framebuffer console), else the palette (the VGA's);
  // empty if nowhere.
  std::string Mismatch(const Frame& frame, int originColumn, int originRow,
                       bool drawnColours) const {
    for (int row = 0; row < rows_; ++row)
      for (int column = 0; column < columns_; ++column) {
        Cell want;
        want.fore = want.back = frame.colours[0];
        const int x = column - originColumn, y = row - originRow;
        if (x >= 0 && x < frame.columns && y >= 0 && y < frame.rows) want = frame.At(x, y);
        const ConsoleCell& cell = At(column, row);
        const bool blank = want.ch == 0x00 || want.ch == 0x20 || want.ch == 0xFF;
        char where[96];
        std::snprintf(where, sizeof where, "cell %d,%d (code %02X, colours %d on %d): ", column,
                      row, want.ch, want.foreColour, want.backColour);
        const auto fault = [&where](const std::string& what) { return std::string(where) + what; };
        if (cell.glyph != (blank ? U' ' : Cp437ToUnicode(want.ch))) return fault("glyph");
        if (cell.paper != VgaToAnsi(want.backColour & 7))
          return fault("paper " + std::to_string(cell.paper));
        if (!blank && cell.ink != VgaToAnsi(want.foreColour & 15))
          return fault("ink " + std::to_string(cell.ink));
        if (drawnColours && cell.paperDrawn != want.back) return fault("paper drawn in old colours");
        if (drawnColours && !blank && cell.inkDrawn != want.fore)
          return fault("ink drawn in old colours");
      }
    if (!drawnColours)
      for (int ansi = 0; ansi < 16; ++ansi)
        if (palette_[static_cast<size_t>(ansi)] != frame.colours[static_cast<size_t>(AnsiToVga(ansi))])
          return "palette entry " + std::to_string(ansi);
    return "";
  }

 private:
  ConsoleCell Blank() const {
    return {U' ', 7, paper_, palette_[7], palette_[static_cast<size_t>(paper_)]};
  }
  int Ink() const { return (colour_ & 7) | (bold_ ? 8 : 0); }

  void Write(std::string_view bytes) { vterm_input_write(term_, bytes.data(), bytes.size()); }

  static int OnGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* self = static_cast<ConsoleScreen*>(user);
    const int ink = self->Ink();
    self->cells_[static_cast<size_t>(pos.row * self->columns_ + pos.col)] = {
        info->chars[0] == 0 ? U' ' : static_cast<char32_t>(info->chars[0]), ink, self->paper_,
        self->palette_[static_cast<size_t>(ink)], self->palette_[static_cast<size_t>(self->paper_)]};
    self->writes_.push_back({pos.col, pos.row, !self->cursorVisible_});
    return 1;
  }
  static int OnMove(VTermRect dest, VTermRect src, void* user) {
    auto* self = static_cast<ConsoleScreen*>(user);
    MoveGridRect(self->cells_, self->columns_, dest, src);
    return 1;
  }
  // The console erases, and fills what scrolls in, with the pen's paper.
  static int OnErase(VTermRect rect, int, void* user) {
    auto* self = static_cast<ConsoleScreen*>(user);
    FillGridRect(self->cells_, self->columns_, rect, self->Blank());
    return 1;
  }
  static int OnPen(VTermAttr attr, VTermValue* value, void* user) {
    auto* self = static_cast<ConsoleScreen*>(user);
    const VTermColor& colour = value->color;
    switch (attr) {
      case VTERM_ATTR_BOLD:
        self->bold_ = value->boolean != 0;
        break;
      case VTERM_ATTR_FOREGROUND:
        if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
          self->colour_ = 7;
        } else if (VTERM_COLOR_IS_INDEXED(&colour)) {
          self->colour_ = colour.indexed.idx & 7;
          if (colour.indexed.idx >= 8 && colour.indexed.idx < 16) self->bold_ = true;  // 90-97
        }
        break;
      case VTERM_ATTR_BACKGROUND:
        if (VTERM_COLOR_IS_DEFAULT_BG(&colour))
          self->paper_ = 0;
        else if (VTERM_COLOR_IS_INDEXED(&colour))
          self->paper_ = colour.indexed.idx & 7;
        break;
      default:
        break;
    }
    return 1;
  }
  static int OnProp(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE)
      static_cast<ConsoleScreen*>(user)->cursorVisible_ = value->boolean;
    return 1;
  }

  int columns_;
  int rows_;
  VTerm* term_ = nullptr;
  VTermState* state_ = nullptr;
  std::vector<ConsoleCell> cells_;
  std::array<Rgb, 16> palette_{};
  int colour_ = 7;
  int paper_ = 0;
  bool bold_ = false;
  bool cursorVisible_ = true;
  std::vector<GlyphWrite> writes_;
};

}  // namespace qm::testing
