// The frame encoder: the bytes that take a real terminal from the frame it
// shows to the next one. It keeps a model of every terminal cell, of the pen
// (the colours the next glyph gets) and of the cursor, and sends only the
// difference: a scroll for each block of rows that moved, then the changed
// cells colour by colour, in runs reached by the cheapest cursor move, with
// a colour sent only when it changes.
//
// Colours go out in the profile's mode. The model holds each colour as the
// terminal shows it in that mode, so DAC colours the mode shows alike cost
// nothing. In Palette mode the cells hold the text colour numbers and the
// terminal's 16 palette entries are part of the model: a fade is palette
// sequences for the entries that changed and no cell (but where a palette
// change recolours only what is drawn after it, the cells in those entries
// drawn again), and the black of the margins and the clear is colour 0's
// entry.
//
// What it takes of the terminal: UTF-8 and the mode's colours (24-bit
// without SetProfile); output processing off (raw mode), so LF is a bare
// line feed; nobody else writes to it, nor to its palette, between two
// frames unless Invalidate is called. What it does not take: autowrap in
// either state. The colour an erased or scrolled-in cell gets is taken from
// the profile: with background colour erase such cells are blanks in the
// pen's paper, and blank runs go out as EL and ECH; without it they are
// unknown in the model and get painted.
//
// Steady state allocates nothing: the model, the target, the row hashes and
// the output keep their storage from frame to frame. Rows of a frame that
// are the previous frame's cost a compare each. The work of a frame follows
// what changed, not the terminal's size: only rows whose target or model
// changed since the last frame are costed, searched for scrolls and painted,
// and of those only the columns the frame covers, unless an erase or a clear
// left the margins of a row unlike the margin.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/frame.hpp"
#include "terminal/draw/colour_mode.hpp"
#include "terminal/profile/terminal_profile.hpp"

namespace qm {

class FrameEncoder {
 public:
  FrameEncoder() { SizeGlyphs(); }
  // The terminal's size and where the frame's top-left cell goes (0-based);
  // the rest of the terminal is black. Without a call, the terminal is the
  // frame's size. A new size forgets what the terminal shows.
  void SetViewport(int terminalColumns, int terminalRows, int originColumn, int originRow);
  // The colour mode, palette setter, bright paper, background colour erase,
  // synchronized output, bold bright inks and repaint after a palette change
  // of profile. A new mode forgets what the terminal shows. On the Linux
  // console (which has no synchronized output) the changed cells go out row
  // by row, top down, with the cursor hidden while they are drawn, so a frame
  // the kernel shows half done is at worst a wipe's edge, never a scatter.
  void SetProfile(const TerminalProfile& profile);
  // Forget what the terminal shows: the next Encode clears it (black) and
  // paints everything.
  void Invalidate() { valid_ = false; }
  // How blocks of rows move: ScrollUpDown unless told. Whatever the method,
  // the margins are off again after each scroll and rows scrolled in are
  // unknown in the model.
  void SetScrollMethod(ScrollMethod method) { scrollMethod_ = method; }
  // The UTF-8 text each code page 437 code is drawn with, in place of
  // Cp437Utf8; costs count these bytes. Invariant: every entry is one
  // terminal cell wide. An entry that is empty, not UTF-8 or holds a control
  // character keeps the default glyph. A table that draws anything otherwise
  // forgets what the terminal shows.
  void SetGlyphs(const std::array<std::string, 256>& glyphs);
  // The bytes for one frame, or none when nothing the terminal shows would
  // change. With synchronized output, a frame that changes more than one row
  // is one synchronized update. The view holds until the next call.
  std::string_view EncodeView(const Frame& frame);
  // EncodeView's bytes, copied.
  std::string Encode(const Frame& frame) { return std::string(EncodeView(frame)); }

  // Rows compared cell by cell for their cost since the encoder was made, and
  // the cells those compares covered: the work of the scroll search. A pair
  // of rows costed before (by their hashes) is not compared again.
  uint64_t RowsCosted() const { return rowsCosted_; }
  uint64_t CellsCosted() const { return cellsCosted_; }
  // What the encoder keeps of each row from frame to frame (its target's
  // hash and cost, the model's hash), against the same taken anew from the
  // rows: "" where all agree, else the first that does not. For tests.
  std::string KeptRowsMismatch() const;

  // One terminal cell as the user sees it, its colours as the mode tells
  // them (TermColour). A blank (code 20 or FF; 00 is stored as 20) has a
  // zero foreground: its foreground shows nowhere. An unknown cell equals no
  // known one. Eight bytes without padding, so cells compare and hash as
  // words.
  struct Shown {
    uint8_t code = ' ';
    bool known = false;
    TermColour fore;
    TermColour back;
    bool operator==(const Shown&) const = default;
  };
  // A cursor move's bytes, built without the heap.
  struct Move {
    std::array<char, 24> text{};
    size_t size = 0;
    void Append(char ch) { text[size++] = ch; }
    void AppendCsi(int value, char final);
    std::string_view View() const { return {text.data(), size}; }
  };

 private:
  struct Pen {
    bool foreKnown = false;
    bool backKnown = false;
    bool bold = false;  // a bright ink sent, where brightInkIsBold_
    TermColour fore;
    TermColour back;
  };
  // One remembered mapping: key is the RGB, and bit 24 for paper.
  struct Mapped {
    uint32_t key = ~0u;
    TermColour colour;
  };
  struct Scroll {
    int top = 0;
    int bottom = 0;
    int amount = 0;  // > 0: the rows move up, < 0: down
    int benefit = 0;
  };

  void Fit(const Frame& frame);
  void BuildTarget(const Frame& frame);
  void FollowRows(const Frame& frame);
  void BuildRow(const Frame& frame, int row);
  // The frame's row into target, its columns [fromColumn, toColumn) alone
  // where the rest holds it already.
  void BuildRowInto(const Frame& frame, int row, Shown* into, std::vector<uint64_t>& hashes,
                    std::vector<int>& full, int fromColumn = 0, int toColumn = 1 << 30);
  void ResetTargetRows();
  bool PaletteDiffers(const Frame& frame) const;
  bool ManyRowsDiffer() const;
  void TakeTargetHashes();
  Shown ShownOf(const Cell& cell);
  TermColour Map(Rgb colour, bool paper);
  void Reset();
  unsigned SendPalette(const Frame& frame);
  void ForgetRecoloured(unsigned entries);
  void AppendSgr(bool paper, const TermColour& colour);
  void AppendInk(const TermColour& colour);
  size_t SgrSize(bool paper, const TermColour& colour) const;
  void SendScrolls();
  int ShiftCandidates(std::array<int, 4>& amounts);
  Scroll BestScroll(int amount);
  Scroll ScoreShift(int amount, bool bounded);
  int CachedCost(int shownRow, int targetRow) const;
  bool ErasedCostsFull(int row) const;
  void ApplyScroll(const Scroll& scroll);
  bool NeedsMargins(const Scroll& scroll) const;
  void SendScroll(const Scroll& scroll);
  void MoveRows(const Scroll& scroll);
  void FillErased(size_t from, size_t to);
  void MoveTo(int column, int row);
  void PaintRows();
  void PaintRowsInOrder();
  bool PenFits(const Shown& cell) const;
  int PaintAt(int column, int row);
  int EraseRun(int column, int row);
  void SetPaper(const TermColour& back);
  void Reach(int column, int row);
  size_t ResendCost(int column, int row, size_t limit) const;
  void WriteCell(int column, int row);
  int WriteGlyphs(int column, int row, int to);
  void AppendGlyphs(const Shown* cells, int count, size_t bytes);
  // Most glyphs are a byte, and a byte goes out without a call.
  void AppendGlyph(uint8_t code) {
    if (glyphSize_[code] == 1)
      out_.push_back(glyphs_[code][0]);
    else
      out_.append(glyphs_[code]);
  }
  Move CheapestMove(int column, int row) const;
  void PlaceCursor(const Frame& frame);
  void SetSpan(int left, int right, int top, int bottom);
  // The columns [from, to) of row where shown_ may differ from a target row.
  int SpanFrom(int row) const { return wide_[static_cast<size_t>(row)] ? 0 : spanLeft_; }
  int SpanTo(int row) const { return wide_[static_cast<size_t>(row)] ? columns_ : spanRight_; }
  // Whether shown row shownRow is target row targetRow, for a cost: the
  // hashes, and where the model's margins may differ, every cell. A
  // collision could only misjudge a cost; painting compares cells.
  bool SameAsTarget(int shownRow, int targetRow) const {
    const auto f = static_cast<size_t>(shownRow);
    if (shownHashKnown_[f] == 0 || shownHash_[f] != targetHash_[static_cast<size_t>(targetRow)])
      return false;
    return wide_[f] == 0 || SameWideRow(shownRow, targetRow);
  }
  bool SameWideRow(int shownRow, int targetRow) const;
  int RowCost(int shownRow, int targetRow);
  int CostOfRow(int shownRow, int targetRow);
  struct Counted {
    Shown blank;
    int from;
    int to;
  };
  Counted CountedOf(const Shown* want) const;
  int PaintCost(const Shown* want) const;
  int PaintCostPart(const Shown* want, int first, int end) const;
  uint64_t HashOf(const Shown* row) const;
  void Touch(int row) {
    if (touched_[static_cast<size_t>(row)] == 0) touchedRows_.push_back(row);
    touched_[static_cast<size_t>(row)] = 1;
  }
  static std::array<std::string, 256> DefaultGlyphs();
  void SizeGlyphs();

  int terminalColumns_ = 0;  // 0: the frame's size
  int terminalRows_ = 0;
  int originColumn_ = 0;
  int originRow_ = 0;
  int columns_ = 0;  // the size in force: the model's
  int rows_ = 0;
  bool valid_ = false;
  ColourMode colourMode_ = ColourMode::Direct;
  PaletteSetter paletteSetter_ = PaletteSetter::None;
  bool brightBackground_ = false;
  bool erasePaper_ = false;  // the profile's background colour erase
  bool synchronized_ = false;
  bool brightInkIsBold_ = false;
  bool repaintAfterPalette_ = false;
  bool consoleFrames_ = false;         // rows in order, the cursor hidden while drawing
  TermColour black_;                   // the margin's and the clear's paper
  std::array<Rgb, 16> palette_{};      // Palette mode: the terminal's, in ANSI order
  bool paletteKnown_ = false;          // false: palette_ means nothing
  std::array<Mapped, 1024> mapped_{};  // recent mappings, by hash of the key
  std::vector<Shown> shown_;           // what the terminal shows, rows_ x columns_
  std::vector<size_t> shownAt_;        // where in shown_ each row of it is
  Shown* ShownRow(int row) { return &shown_[shownAt_[static_cast<size_t>(row)]]; }
  const Shown* ShownRow(int row) const { return &shown_[shownAt_[static_cast<size_t>(row)]]; }
  std::vector<Shown> target_;          // what it is to show, rows_ rows of columns_
  // The row of target_ that holds each terminal row's target; a row moved
  // in the frame moves here, its cells staying where they are.
  std::vector<uint32_t> targetAt_;
  Shown* TargetRow(int row) {
    return &target_[static_cast<size_t>(targetAt_[static_cast<size_t>(row)]) *
                    static_cast<size_t>(columns_)];
  }
  const Shown* TargetRow(int row) const {
    return &target_[static_cast<size_t>(targetAt_[static_cast<size_t>(row)]) *
                    static_cast<size_t>(columns_)];
  }
  // FollowRows': which rows of target_ a terminal row keeps, the rows that
  // copy theirs (with the storage they copy), and the frame rows changed in
  // a few columns.
  std::vector<uint8_t> storageKept_;
  std::vector<std::pair<int, uint32_t>> copiedRows_;
  std::vector<int> partialRows_;
  // The frame target_ was built from; targetKept_ false: target_ is stale.
  std::vector<Cell> frameCells_;
  int frameColumns_ = 0;
  int frameRows_ = 0;
  bool targetKept_ = false;
  // The serial of the frame target_ was built from, and whether frameCells_
  // holds it (a frame MakeFrame chained to it is followed without a copy).
  uint64_t builtSerial_ = 0;
  bool frameCellsKnown_ = false;
  std::vector<int> rebuildRows_;  // FollowRows': frame rows built anew
  // Row hashes: the target's, and the model's where shownHashKnown_; the
  // target's rows' PaintCost.
  std::vector<uint64_t> targetHash_;
  std::vector<int> targetFull_;
  // BuildTarget's second buffers, swapped with the target's.
  std::vector<Shown> spareTarget_;
  std::vector<uint64_t> spareHash_;
  std::vector<int> spareFull_;
  std::vector<uint64_t> shownHash_;
  std::vector<uint8_t> shownHashKnown_;
  // The hash of the span of a row erased to one cell (as a word), and the
  // span's width it was taken at; -1: none yet.
  int erasedHashWidth_ = -1;
  uint64_t erasedHashCell_ = 0;
  uint64_t erasedHash_ = 0;
  // The scroll search's, per row: cost in place, the gain of a shift, and
  // prefix sums; votes by shift.
  std::vector<int> inPlace_;
  std::vector<int> gain_;
  std::vector<int> gainSum_;
  std::vector<int> lossSum_;
  std::vector<int> votes_;
  std::vector<int> boundedRows_;  // ScoreShift's rows counted at the least cost
  // ShiftCandidates' table of old rows by hash: a power of two, at least
  // twice the rows, so that a probe always ends.
  struct HashSlot {
    uint64_t hash = 0;
    int row = 0;
    int count = 0;
    uint32_t stamp = 0;  // the call that filled it; another's: empty
  };
  std::vector<HashSlot> hashSlots_;
  uint32_t slotStamp_ = 0;
  std::vector<int> votedShifts_;
  // Rows whose target or model changed since the last frame was sent; at the
  // end of a frame the model is the target in every row.
  std::vector<uint8_t> touched_;
  std::vector<int> touchedRows_;  // this frame's, in order
  // PaintRows': the rows left to paint, and in each the first column that
  // may still differ.
  std::vector<int> paintRows_;
  std::vector<int> paintLeft_;
  // Rows whose cells outside the span may show other than the margin.
  std::vector<uint8_t> wide_;
  // The columns and rows of the terminal the frame covers; outside them the
  // target is the margin. Row hashes cover the span's columns only.
  int spanLeft_ = 0;
  int spanRight_ = 0;
  int spanTop_ = 0;
  int spanBottom_ = 0;
  // RowCost by the two rows' hashes: a Down pairs the same lines again one
  // row up, and rows that do not move pair alike frame after frame. A frame
  // asks for some 50 pairs: room for twenty times that keeps most of the
  // last frame's.
  struct CostSlot {
    uint64_t have = 0;
    uint64_t want = 0;
    int cost = -1;  // -1: empty
  };
  std::array<CostSlot, 1024> costCache_{};
  uint64_t rowsCosted_ = 0;
  uint64_t cellsCosted_ = 0;
  std::array<uint8_t, 256> glyphSize_{};  // glyphs_[code].size()
  // Each glyph's first four bytes, and whether every glyph fits in them.
  std::array<uint32_t, 256> glyphWords_{};
  bool glyphsShort_ = false;
  Pen pen_;
  int cursorColumn_ = -1;   // -1: unknown (also after a glyph in the last column)
  int cursorRow_ = -1;      // -1: unknown
  int cursorVisible_ = -1;  // -1: unknown, else 0 or 1
  std::string out_;
  ScrollMethod scrollMethod_ = ScrollMethod::ScrollUpDown;
  std::array<std::string, 256> glyphs_ = DefaultGlyphs();  // by code, in UTF-8
};

}  // namespace qm
