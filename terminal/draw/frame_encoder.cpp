// The frame encoder. Costs are in bytes: each choice (scroll or repaint,
// re-send a few cells or move the cursor, which move, erase a blank run or
// write it) takes the cheaper side. Scroll detection hashes each row once,
// pairs a changed row with the one old row of its hash, as curses does, and
// scores the shifts those pairs vote for over every region they could apply
// to.
#include "terminal/draw/frame_encoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "pc/cp437.hpp"
#include "terminal/draw/decimal.hpp"

namespace qm {

namespace {

using Shown = FrameEncoder::Shown;

constexpr char SyncBegin[] = "\x1b[?2026h";
constexpr char SyncEnd[] = "\x1b[?2026l";
constexpr size_t SyncBeginSize = sizeof SyncBegin - 1;
// More scrolls in one frame than this are not worth the search.
constexpr int MaxScrollsPerFrame = 4;
constexpr int MaxShiftCandidates = 4;
// A scroll's own bytes, about: margins set and reset, a CSI that scrolls,
// and a cursor move (into the region, or the next paint's for a lost cursor).
constexpr int MarginBytes = 10;
constexpr int ScrollCsiBytes = 4;
constexpr int CursorMoveBytes = 4;
// The cost, about, of reaching the first changed cell of a row.
constexpr int RowMoveCost = 6;
constexpr int MaxBridgeGap = 5;
// No move to the right on a row is shorter than CUF's three bytes.
constexpr size_t LeastMoveRight = 3;

// The least RowCost of two rows that differ: the move and one glyph.
constexpr int LeastRowCost = RowMoveCost + 1;

bool Blank(uint8_t code) {
  return code == 0x20 || code == 0xFF;
}

// The codes a cell shows as a blank, 00 (stored as 20) with them.
constexpr std::array<uint8_t, 256> BlankCodes = [] {
  std::array<uint8_t, 256> codes{};
  codes[0x00] = codes[0x20] = codes[0xFF] = 1;
  return codes;
}();

int ScrollOverhead(ScrollMethod method, int amount) {
  const int n = std::abs(amount);
  switch (method) {
    case ScrollMethod::LineFeed:  // n LF, or n RI of two bytes each
      return MarginBytes + 2 * CursorMoveBytes + (amount > 0 ? n : 2 * n);
    case ScrollMethod::InsertDelete:
      return MarginBytes + 2 * CursorMoveBytes + ScrollCsiBytes;
    case ScrollMethod::ScrollUpDown:
      break;
  }
  return MarginBytes + CursorMoveBytes + ScrollCsiBytes;
}

// Well-formed UTF-8 of characters a terminal draws: no C0, DEL or C1
// control, no surrogate, no overlong form that could hide one.
bool PrintableUtf8(std::string_view text) {
  static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};  // by length
  if (text.empty()) return false;
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80    ? 1
                       : byte >= 0xF5 ? 0
                       : byte >= 0xF0 ? 4
                       : byte >= 0xE0 ? 3
                       : byte >= 0xC2 ? 2
                                      : 0;
    if (length == 0 || i + static_cast<size_t>(length) > text.size()) return false;
    char32_t codePoint = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = codePoint << 6 | (next & 0x3F);
    }
    if (codePoint < Least[length] || codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0) ||
        (codePoint >= 0xD800 && codePoint < 0xE000) || codePoint > 0x10FFFF)
      return false;
    i += static_cast<size_t>(length);
  }
  return true;
}

uint64_t Word(const Shown& cell) {
  static_assert(sizeof(Shown) == sizeof(uint64_t));
  uint64_t word;
  std::memcpy(&word, &cell, sizeof word);
  return word;
}

// have shows what want asks; an unknown cell shows nothing (want is known).
bool Same(const Shown& have, const Shown& want) {
  return Word(have) == Word(want);
}

// The first column from column on, short of to, where have and want
// differ; to where none does. A run of alike cells goes four cells a
// compare.
int FirstDiffering(const Shown* have, const Shown* want, int column, int to) {
  if (column >= to || !Same(have[column], want[column])) return column;
  ++column;
  while (column + 4 <= to && std::memcmp(have + column, want + column, 4 * sizeof(Shown)) == 0)
    column += 4;
  while (column < to && Same(have[column], want[column])) ++column;
  return column;
}

bool SameRow(const Shown* have, const Shown* want, int columns) {
  return std::memcmp(have, want, static_cast<size_t>(columns) * sizeof(Shown)) == 0;
}

// CSI n final, with n left out where it is the default 1.
void AppendCsi(std::string& out, int value, char final) {
  out += "\x1b[";
  if (value != 1) AppendDecimal(out, value);
  out += final;
}

FrameEncoder::Move Cup(int column, int row) {
  FrameEncoder::Move out;
  out.Append('\x1b');
  out.Append('[');
  if (row > 0 || column > 0) AppendDecimal(out, row + 1);
  if (column > 0) {
    out.Append(';');
    AppendDecimal(out, column + 1);
  }
  out.Append('H');
  return out;
}

constexpr uint64_t RowHashSeed = 0x9E3779B97F4A7C15ull;

uint64_t RowHashStep(uint64_t hash, uint64_t cell) {
  hash = (hash ^ cell) * 0xFF51AFD7ED558CCDull;
  return hash ^ hash >> 29;
}

uint64_t RowHash(const Shown* row, int columns) {
  uint64_t hash = RowHashSeed;
  for (int column = 0; column < columns; ++column) hash = RowHashStep(hash, Word(row[column]));
  return hash;
}

// A cell's word's bits of its ink and of its paper.
constexpr uint64_t ForeMask = std::bit_cast<uint64_t>(Shown{0, false, Rgb{255, 255, 255}, Rgb{}});
constexpr uint64_t BackMask = std::bit_cast<uint64_t>(Shown{0, false, Rgb{}, Rgb{255, 255, 255}});

// The code of a cell's word.
uint8_t CodeOf(uint64_t word) {
  static_assert(offsetof(Shown, code) == 0);
  if constexpr (std::endian::native == std::endian::little) return static_cast<uint8_t>(word);
  return std::bit_cast<Shown>(word).code;
}

// The word of a cell whose code byte is 0, with code in it.
uint64_t WithCode(uint64_t word, uint8_t code) {
  static_assert(offsetof(Shown, code) == 0);
  if constexpr (std::endian::native == std::endian::little) return word | code;
  Shown cell = std::bit_cast<Shown>(word);
  cell.code = code;
  return Word(cell);
}

// count cells of cell from at, as words, which the compiler stores wide.
void FillCells(Shown* at, size_t count, const Shown& cell) {
  const uint64_t word = Word(cell);
  for (size_t k = 0; k < count; ++k) std::memcpy(static_cast<void*>(at + k), &word, sizeof word);
}

}  // namespace

std::array<std::string, 256> FrameEncoder::DefaultGlyphs() {
  std::array<std::string, 256> glyphs;
  for (int code = 0; code < 256; ++code) glyphs[code] = Cp437Utf8(static_cast<uint8_t>(code));
  return glyphs;
}

void FrameEncoder::SizeGlyphs() {
  glyphsShort_ = true;
  for (size_t code = 0; code < glyphs_.size(); ++code) {
    const std::string& glyph = glyphs_[code];
    glyphSize_[code] = static_cast<uint8_t>(glyph.size());
    glyphsShort_ = glyphsShort_ && glyph.size() <= sizeof(uint32_t);
    glyphWords_[code] = 0;
    std::memcpy(&glyphWords_[code], glyph.data(), std::min(glyph.size(), sizeof(uint32_t)));
  }
  costCache_.fill(CostSlot{});
}

void FrameEncoder::SetGlyphs(const std::array<std::string, 256>& glyphs) {
  std::array<std::string, 256> chosen = DefaultGlyphs();
  for (size_t code = 0; code < glyphs.size(); ++code)
    if (PrintableUtf8(glyphs[code])) chosen[code] = glyphs[code];
  if (chosen == glyphs_) return;
  glyphs_ = std::move(chosen);
  SizeGlyphs();
  // The model holds codes, and the terminal shows them in the old glyphs.
  valid_ = false;
}

void FrameEncoder::SetViewport(int terminalColumns, int terminalRows, int originColumn,
                               int originRow) {
  terminalColumns_ = std::max(0, terminalColumns);
  terminalRows_ = std::max(0, terminalRows);
  if (originColumn != originColumn_ || originRow != originRow_) targetKept_ = false;
  originColumn_ = originColumn;
  originRow_ = originRow;
}

void FrameEncoder::SetProfile(const TerminalProfile& profile) {
  if (profile.colourMode != colourMode_ || profile.paletteSetter != paletteSetter_ ||
      profile.brightBackground != brightBackground_ ||
      profile.backgroundColourErase != erasePaper_ || profile.brightInkIsBold != brightInkIsBold_)
    valid_ = false;
  colourMode_ = profile.colourMode;
  paletteSetter_ = profile.paletteSetter;
  brightBackground_ = profile.brightBackground;
  erasePaper_ = profile.backgroundColourErase;
  synchronized_ = profile.synchronizedOutput;
  brightInkIsBold_ = profile.brightInkIsBold;
  repaintAfterPalette_ = profile.repaintAfterPalette;
  consoleFrames_ = profile.linuxConsole;
  mapped_.fill(Mapped{});
  black_ = colourMode_ == ColourMode::Palette ? IndexColour(0) : Map(Rgb{}, true);
  targetKept_ = false;
}

// The size in force follows the viewport, else the frame; a change of it
// leaves nothing of the model worth keeping.
void FrameEncoder::Fit(const Frame& frame) {
  const int columns = terminalColumns_ > 0 ? terminalColumns_ : std::max(0, frame.columns);
  const int rows = terminalRows_ > 0 ? terminalRows_ : std::max(0, frame.rows);
  if (columns == columns_ && rows == rows_ && shown_.size() == static_cast<size_t>(columns * rows))
    return;
  columns_ = columns;
  rows_ = rows;
  const auto perRow = static_cast<size_t>(rows_);
  shown_.assign(static_cast<size_t>(columns_ * rows_), Shown{});
  targetAt_.resize(perRow);
  storageKept_.assign(perRow, 0);
  copiedRows_.clear();
  copiedRows_.reserve(perRow);
  partialRows_.clear();
  partialRows_.reserve(perRow);
  ResetTargetRows();
  shownAt_.resize(perRow);
  for (size_t row = 0; row < perRow; ++row) shownAt_[row] = row * static_cast<size_t>(columns_);
  shownHash_.assign(perRow, 0);
  shownHashKnown_.assign(perRow, 0);
  targetHash_.assign(perRow, 0);
  for (std::vector<int>* each : {&inPlace_, &targetFull_, &gain_}) each->assign(perRow, 0);
  touched_.assign(perRow, 0);
  rebuildRows_.clear();
  rebuildRows_.reserve(perRow);
  paintLeft_.assign(perRow, 0);
  paintRows_.clear();
  paintRows_.reserve(perRow);
  touchedRows_.clear();
  touchedRows_.reserve(perRow);
  for (int row = 0; row < rows_; ++row) Touch(row);
  wide_.assign(perRow, 1);
  votedShifts_.reserve(2 * perRow);
  boundedRows_.clear();
  boundedRows_.reserve(perRow);
  gainSum_.assign(perRow + 1, 0);
  lossSum_.assign(perRow + 1, 0);
  votes_.assign(2 * perRow, 0);
  size_t slots = 4;
  while (slots < 2 * perRow) slots *= 2;
  hashSlots_.assign(slots, HashSlot{});
  slotStamp_ = 0;
  costCache_.fill(CostSlot{});
  spanLeft_ = spanTop_ = 0;
  spanRight_ = columns_;
  spanBottom_ = rows_;
  targetKept_ = false;
  valid_ = false;
}

// A new span: the hashes and the margins' state mean nothing any more.
void FrameEncoder::SetSpan(int left, int right, int top, int bottom) {
  if (right <= left || bottom <= top) left = 0, right = columns_, top = 0, bottom = rows_;
  if (left == spanLeft_ && right == spanRight_ && top == spanTop_ && bottom == spanBottom_) return;
  spanLeft_ = left;
  spanRight_ = right;
  spanTop_ = top;
  spanBottom_ = bottom;
  for (int row = 0; row < rows_; ++row) Touch(row);
  std::fill(wide_.begin(), wide_.end(), uint8_t{1});
  std::fill(shownHashKnown_.begin(), shownHashKnown_.end(), uint8_t{0});
  costCache_.fill(CostSlot{});
  targetKept_ = false;
}

uint64_t FrameEncoder::HashOf(const Shown* row) const {
  return RowHash(row + spanLeft_, spanRight_ - spanLeft_);
}

// The colours of cell as the model holds them (a blank keeps its ink here:
// BuildRow drops it). In Palette mode they are its colour numbers, in ANSI
// order.
Shown FrameEncoder::ShownOf(const Cell& cell) {
  Shown shown;
  shown.code = cell.ch == 0 ? 0x20 : cell.ch;
  shown.known = true;
  if (colourMode_ == ColourMode::Palette) {
    shown.fore = IndexColour(VgaToAnsi(cell.foreColour & 15));
    shown.back = IndexColour(VgaToAnsi(cell.backColour & 7));
  } else {
    shown.fore = Map(cell.fore, false);
    shown.back = Map(cell.back, true);
  }
  return shown;
}

// A frame holds few distinct colours, and a search of the 256 is dear: the
// mappings are remembered.
TermColour FrameEncoder::Map(Rgb colour, bool paper) {
  if (colourMode_ == ColourMode::Direct) return colour;
  const uint32_t key = static_cast<uint32_t>(colour.red) << 16 |
                       static_cast<uint32_t>(colour.green) << 8 | colour.blue |
                       (paper ? 1u << 24 : 0u);
  Mapped& slot = mapped_[(key * 0x9E3779B1u) >> 22];
  if (slot.key != key) slot = {key, MapColour(colourMode_, colour, paper, brightBackground_)};
  return slot.colour;
}

// Only the frame's rows that differ from the last frame's are mapped and
// hashed again, and a row the last frame held elsewhere (a scroll) is
// copied from there; the margins stay as built.
void FrameEncoder::BuildTarget(const Frame& frame) {
  static_assert(sizeof(Cell) == 9, "cells compare as bytes");
  Shown margin;
  margin.known = true;
  margin.back = black_;
  const int frameRows =
      frame.columns <= 0
          ? 0
          : std::min(frame.rows, static_cast<int>(frame.cells.size()) / frame.columns);
  const size_t frameCells = static_cast<size_t>(std::max(0, frame.columns) * frameRows);
  SetSpan(std::max(0, originColumn_),
          std::min(columns_, originColumn_ + std::max(0, frame.columns)), std::max(0, originRow_),
          std::min(rows_, originRow_ + frameRows));
  const bool kept = targetKept_ && frame.columns == frameColumns_ && frameRows == frameRows_;
  // A frame MakeFrame built after the one the target was built from tells
  // which rows changed and where they came from: nothing is compared.
  const bool chained = kept && frame.previousSerial != 0 && frame.previousSerial == builtSerial_ &&
                       frame.rowFrom.size() == static_cast<size_t>(frameRows) &&
                       frame.changedFrom.size() == frame.rowFrom.size() &&
                       frame.changedTo.size() == frame.rowFrom.size();
  builtSerial_ = frame.serial;
  if (chained) {
    FollowRows(frame);
    frameCellsKnown_ = false;
    return;
  }
  if (!kept || !frameCellsKnown_) {
    target_.assign(static_cast<size_t>(columns_ * rows_), margin);
    // The spare and the copy of the frame serve only frames compared with
    // the last one: a frame MakeFrame built, whose next tells its rows,
    // needs neither, and they are not touched.
    spareTarget_.clear();
    ResetTargetRows();
    frameCellsKnown_ = frame.serial == 0;
    if (frameCellsKnown_) {
      frameCells_.resize(frameCells);
      for (int row = 0; row < frameRows; ++row)
        std::copy_n(frame.Row(row), frame.columns,
                    &frameCells_[static_cast<size_t>(row * frame.columns)]);
    }
    frameColumns_ = frame.columns;
    frameRows_ = frameRows;
    for (int row = 0; row < frameRows; ++row) BuildRow(frame, row);
    for (int y = 0; y < rows_; ++y) {
      targetHash_[static_cast<size_t>(y)] = HashOf(TargetRow(y));
      targetFull_[static_cast<size_t>(y)] = PaintCost(TargetRow(y));
      Touch(y);
    }
    targetKept_ = true;
    return;
  }
  const size_t rowBytes = static_cast<size_t>(frame.columns) * sizeof(Cell);
  const auto frameRow = [&](const std::vector<Cell>& cells, int row) {
    return &cells[static_cast<size_t>(row * frame.columns)];
  };
  bool changed = false;
  for (int row = 0; row < frameRows && !changed; ++row)
    changed = std::memcmp(frame.Row(row), frameRow(frameCells_, row), rowBytes) != 0;
  if (!changed) return;
  // The spare's rows outside the frame hold the margin as the target's do;
  // of the others, those that do not change are copied below.
  if (spareTarget_.size() != target_.size()) spareTarget_.assign(target_.size(), margin);
  spareHash_ = targetHash_;
  spareFull_ = targetFull_;
  int shift = 0;
  for (int row = 0; row < frameRows; ++row) {
    const Cell* want = frame.Row(row);
    const int y = originRow_ + row;
    if (std::memcmp(want, frameRow(frameCells_, row), rowBytes) == 0) {
      if (y >= 0 && y < rows_)
        std::copy_n(TargetRow(y), columns_, &spareTarget_[static_cast<size_t>(y * columns_)]);
      continue;
    }
    int from = row + shift;
    if (shift == 0 || from < 0 || from >= frameRows ||
        std::memcmp(want, frameRow(frameCells_, from), rowBytes) != 0) {
      for (from = 0; from < frameRows; ++from)
        if (from != row && std::memcmp(want, frameRow(frameCells_, from), rowBytes) == 0) break;
    }
    const int fromY = originRow_ + from;
    if (y < 0 || y >= rows_) continue;
    Touch(y);
    if (from < frameRows && fromY >= 0 && fromY < rows_) {
      shift = from - row;
      std::copy_n(TargetRow(fromY), columns_, &spareTarget_[static_cast<size_t>(y * columns_)]);
      spareHash_[static_cast<size_t>(y)] = targetHash_[static_cast<size_t>(fromY)];
      spareFull_[static_cast<size_t>(y)] = targetFull_[static_cast<size_t>(fromY)];
    } else {
      BuildRowInto(frame, row, &spareTarget_[static_cast<size_t>(y * columns_)], spareHash_,
                   spareFull_);
    }
  }
  // The spare is laid out row by row.
  std::swap(target_, spareTarget_);
  ResetTargetRows();
  std::swap(targetHash_, spareHash_);
  std::swap(targetFull_, spareFull_);
  for (int row = 0; row < frameRows; ++row)
    std::copy_n(frame.Row(row), frame.columns,
                &frameCells_[static_cast<size_t>(row * frame.columns)]);
}

// The target's rows follow the frame's: a row moved takes the storage of
// the row it came from, unless another row keeps that (then it is copied
// into a storage no row keeps); a row built anew where it changed keeps its
// own, and the others built anew take what is left. The moves of a frame go
// one way, so taken in that order each reads its source before the source
// moves on.
void FrameEncoder::FollowRows(const Frame& frame) {
  // Locals throughout: a store to a byte array could be to any member, and
  // would have them all read again.
  const int* rowFrom = frame.rowFrom.data();
  const int frameRows = frameRows_, rows = rows_, originRow = originRow_;
  bool changed = false;
  for (int row = 0; row < frameRows && !changed; ++row) changed = rowFrom[row] != row;
  if (!changed) return;
  // The frame's rows on the terminal.
  const int first = std::max(0, -originRow), end = std::min(frameRows, rows - originRow);
  const auto moved = [rowFrom, frameRows, rows, originRow](int row) {
    const int from = rowFrom[row], fromY = originRow + from;
    return from >= 0 && from < frameRows && from != row && fromY >= 0 && fromY < rows;
  };
  const int few = frame.columns / 2;
  const int* changedFrom = frame.changedFrom.data();
  const int* changedTo = frame.changedTo.data();
  uint8_t* kept = storageKept_.data();
  uint32_t* targetAt = targetAt_.data();
  uint64_t* targetHash = targetHash_.data();
  int* targetFull = targetFull_.data();
  std::fill_n(kept, rows, uint8_t{0});
  // Rows that keep their storage: outside the frame, unchanged, changed in
  // a few columns.
  for (int y = 0; y < originRow + first; ++y) kept[targetAt[y]] = 1;
  for (int y = originRow + end; y < rows; ++y) kept[targetAt[y]] = 1;
  partialRows_.clear();
  int up = 0, down = 0;
  for (int row = first; row < end; ++row) {
    const int from = rowFrom[row];
    if (from == row) {
      kept[targetAt[originRow + row]] = 1;
      continue;
    }
    if (from < 0 && changedTo[row] - changedFrom[row] < few) {
      kept[targetAt[originRow + row]] = 1;
      partialRows_.push_back(row);
    }
    Touch(originRow + row);
    if (moved(row)) (from > row ? up : down) += 1;
  }
  // Moves both ways cannot come from MakeFrame: such rows are built anew.
  const bool oneWay = up == 0 || down == 0;
  rebuildRows_.clear();
  copiedRows_.clear();
  for (int k = first; k < end; ++k) {
    const int row = up > 0 ? k : end - 1 + first - k;
    const int from = rowFrom[row];
    if (from == row) continue;
    if (!oneWay || !moved(row)) {
      if (from >= 0 || changedTo[row] - changedFrom[row] >= few) rebuildRows_.push_back(row);
      continue;
    }
    const int y = originRow + row, fromY = originRow + from;
    const uint32_t storage = targetAt[fromY];
    targetHash[y] = targetHash[fromY];
    targetFull[y] = targetFull[fromY];
    if (kept[storage] == 0) {
      kept[storage] = 1;
      targetAt[y] = storage;
    } else {
      copiedRows_.push_back({y, storage});
    }
  }
  // The storages no row keeps, to the rows copied and built whole.
  uint32_t free = 0;
  const auto take = [&](int y) {
    while (kept[free] != 0) ++free;
    kept[free] = 1;
    targetAt[y] = free;
  };
  for (const auto& [y, storage] : copiedRows_) {
    take(y);
    const Shown* source = &target_[static_cast<size_t>(storage) * static_cast<size_t>(columns_)];
    // The frame's rows share their margins: only the span is copied.
    std::copy_n(source + spanLeft_, spanRight_ - spanLeft_, TargetRow(y) + spanLeft_);
  }
  for (int row : rebuildRows_) {
    take(originRow + row);
    BuildRow(frame, row);
  }
  // A row that changed in place is built again where it changed; its hash
  // and cost are taken over the whole row.
  for (int row : partialRows_)
    BuildRowInto(frame, row, TargetRow(originRow + row), targetHash_, targetFull_,
                 changedFrom[row], changedTo[row]);
}

void FrameEncoder::ResetTargetRows() {
  for (size_t y = 0; y < targetAt_.size(); ++y) targetAt_[y] = static_cast<uint32_t>(y);
}

void FrameEncoder::BuildRow(const Frame& frame, int row) {
  const int y = originRow_ + row;
  if (y >= 0 && y < rows_) BuildRowInto(frame, row, TargetRow(y), targetHash_, targetFull_);
}

// Runs of one colouring are the rule: a cell whose colours are the last
// one's takes its mapping.
void FrameEncoder::BuildRowInto(const Frame& frame, int row, Shown* into,
                                std::vector<uint64_t>& hashes, std::vector<int>& full,
                                int fromColumn, int toColumn) {
  const int y = originRow_ + row;
  if (y < 0 || y >= rows_) return;
  const int least = std::max(0, -originColumn_);
  const int most = std::min(frame.columns, columns_ - originColumn_);
  const int first = std::max(least, fromColumn), end = std::min(most, toColumn);
  const bool whole = first == least && end == most;
  const Cell* cell = &frame.At(0, row);
  // A row built in a few columns changes its cost there alone (a part is
  // taken twice, so it pays for a quarter of the row at most); full holds
  // its cost before.
  const bool inPart = !whole && 4 * (end - first) <= spanRight_ - spanLeft_ &&
                      (!erasePaper_ || originColumn_ + end < columns_);
  const int partBefore =
      inPart ? PaintCostPart(into, originColumn_ + first, originColumn_ + end) : 0;
  // A cell's colours are its eight bytes after the code.
  const auto colours = [](const Cell& of) {
    uint64_t key;
    std::memcpy(&key, reinterpret_cast<const unsigned char*>(&of) + 1, sizeof key);
    return key;
  };
  // The hash taken as the cells are laid: the built cells are the span's.
  uint64_t hash = RowHashSeed;
  // The cell of the last colouring met, as a word without its code, inked
  // and blank.
  uint64_t lastColours = 0, mapped = 0, blank = 0;
  Shown* out = into + originColumn_;
  if (first < end) lastColours = ~colours(cell[first]);
  for (int column = first; column < end; ++column) {
    const Cell& at = cell[column];
    if (colours(at) != lastColours) {
      Shown shown = ShownOf(at);
      shown.code = 0;
      mapped = Word(shown);
      shown.fore = TermColour{};
      blank = Word(shown);
      lastColours = colours(at);
    }
    const uint8_t code = at.ch == 0 ? 0x20 : at.ch;
    const uint64_t word = WithCode(BlankCodes[at.ch] != 0 ? blank : mapped, code);
    // Stored as the word it is: through a Shown, the compiler keeps a copy.
    std::memcpy(static_cast<void*>(out + column), &word, sizeof word);
    hash = RowHashStep(hash, word);
  }
  hashes[static_cast<size_t>(y)] = whole ? hash : HashOf(into);
  int& cost = full[static_cast<size_t>(y)];
  cost = inPart ? cost - partBefore + PaintCostPart(into, originColumn_ + first, originColumn_ + end)
                : PaintCost(into);
}

// Margins off (which homes the cursor), plain attributes, black paper. The
// clear leaves black blanks where the paper is erased with; elsewhere it is
// for the eye only and the model takes nothing from it.
void FrameEncoder::Reset() {
  out_ += "\x1b[r\x1b[0;";
  AppendSgr(true, black_);
  out_ += "m\x1b[2J";
  pen_ = Pen{};
  pen_.backKnown = true;
  pen_.back = black_;
  FillErased(0, static_cast<size_t>(rows_));
  paletteKnown_ = false;
  cursorColumn_ = cursorRow_ = -1;
  cursorVisible_ = -1;
  valid_ = true;
}

// Rows [from, to) of the model as an erase leaves them: blanks in the pen's
// paper where the paper is erased with, else unknown.
void FrameEncoder::FillErased(size_t from, size_t to) {
  if (from >= to) return;
  const auto cells = static_cast<size_t>(columns_);
  Shown erased;
  if (erasePaper_ && pen_.backKnown) erased = {' ', true, TermColour{}, pen_.back};
  const Shown margin{' ', true, TermColour{}, black_};
  // A row whose margins are the margin keeps them where the erase leaves
  // the margin: only its span is filled.
  const bool marginKept = Same(erased, margin);
  for (size_t row = from; row < to; ++row) {
    const size_t left = marginKept && !wide_[row] ? static_cast<size_t>(spanLeft_) : 0;
    const size_t right = marginKept && !wide_[row] ? static_cast<size_t>(spanRight_) : cells;
    FillCells(ShownRow(static_cast<int>(row)) + left, right - left, erased);
  }
  // The span of an erased row is one cell over and over: its hash is kept.
  const int width = spanRight_ - spanLeft_;
  if (erasedHashWidth_ != width || erasedHashCell_ != Word(erased)) {
    erasedHashWidth_ = width;
    erasedHashCell_ = Word(erased);
    erasedHash_ = HashOf(ShownRow(static_cast<int>(from)));
  }
  const uint64_t hash = erasedHash_;
  for (size_t row = from; row < to; ++row) {
    shownHash_[row] = hash;
    shownHashKnown_[row] = erased.known;
    wide_[row] = !Same(erased, margin);
    Touch(static_cast<int>(row));
  }
}

bool FrameEncoder::PaletteDiffers(const Frame& frame) const {
  if (!paletteKnown_) return true;
  for (int ansi = 0; ansi < 16; ++ansi)
    if (palette_[static_cast<size_t>(ansi)] != frame.colours[static_cast<size_t>(AnsiToVga(ansi))])
      return true;
  return false;
}

bool FrameEncoder::ManyRowsDiffer() const {
  int differ = 0;
  for (size_t k = 0; k < touchedRows_.size() && differ < 2; ++k) {
    const int row = touchedRows_[k], from = SpanFrom(row);
    differ += !SameRow(ShownRow(row) + from, TargetRow(row) + from, SpanTo(row) - from);
  }
  return differ > 1;
}

// After a frame the model is the target, row hashes and all.
// Rows untouched were the target already, hashes and all.
void FrameEncoder::TakeTargetHashes() {
  // On locals: a byte stored could be any member's.
  uint64_t* shownHash = shownHash_.data();
  const uint64_t* targetHash = targetHash_.data();
  uint8_t* known = shownHashKnown_.data();
  uint8_t* touched = touched_.data();
  uint8_t* wide = wide_.data();
  int* inPlace = inPlace_.data();
  for (int row : touchedRows_) {
    shownHash[row] = targetHash[row];
    known[row] = 1;
    touched[row] = 0;
    wide[row] = 0;
    inPlace[row] = 0;
  }
  touchedRows_.clear();
}

std::string_view FrameEncoder::EncodeView(const Frame& frame) {
  Fit(frame);
  BuildTarget(frame);
  out_.clear();
  const bool palette = colourMode_ == ColourMode::Palette && (!valid_ || PaletteDiffers(frame));
  const bool sync = synchronized_ && (!valid_ || palette || ManyRowsDiffer());
  if (sync) out_ += SyncBegin;
  if (!valid_) Reset();
  if (palette) {
    const unsigned changed = SendPalette(frame);
    if (repaintAfterPalette_) ForgetRecoloured(changed);
  }
  const bool visible = frame.cursorVisible && frame.cursorColumn >= 0 &&
                       frame.cursorColumn < frame.columns && frame.cursorRow >= 0 &&
                       frame.cursorRow < frame.rows;
  if (!visible && cursorVisible_ != 0) {
    out_ += "\x1b[?25l";
    cursorVisible_ = 0;
  }
  const size_t drawnFrom = out_.size();
  SendScrolls();
  if (consoleFrames_)
    PaintRowsInOrder();
  else
    PaintRows();
  if (consoleFrames_ && cursorVisible_ != 0 && out_.size() > drawnFrom) {
    out_.insert(drawnFrom, "\x1b[?25l");  // shown again by PlaceCursor
    cursorVisible_ = 0;
  }
  if (visible) PlaceCursor(frame);
  TakeTargetHashes();
  if (sync) {
    if (out_.size() == SyncBeginSize)
      out_.clear();
    else
      out_ += SyncEnd;
  }
  return out_;
}

// The terminal's entries follow the DAC's colours, entry by entry, as the
// VGA's do: a fade changes no cell. Returns the entries sent, a bit each.
unsigned FrameEncoder::SendPalette(const Frame& frame) {
  unsigned sent = 0;
  for (int ansi = 0; ansi < 16; ++ansi) {
    const Rgb& colour = frame.colours[static_cast<size_t>(AnsiToVga(ansi))];
    if (paletteKnown_ && palette_[static_cast<size_t>(ansi)] == colour) continue;
    AppendPaletteEntry(out_, paletteSetter_, ansi, colour);
    palette_[static_cast<size_t>(ansi)] = colour;
    sent |= 1u << ansi;
  }
  paletteKnown_ = true;
  return sent;
}

// Cells drawn in one of entries (a bit each) are unknown: painted again.
void FrameEncoder::ForgetRecoloured(unsigned entries) {
  if (entries == 0) return;
  for (int row = 0; row < rows_; ++row) {
    bool forgot = false;
    for (int column = 0; column < columns_; ++column) {
      Shown& cell = ShownRow(row)[column];
      if (!cell.known) continue;
      const bool ink = !Blank(cell.code) && (entries >> (cell.fore.red & 15) & 1u);
      if (ink || (entries >> (cell.back.red & 15) & 1u)) cell.known = false, forgot = true;
    }
    if (forgot) shownHashKnown_[static_cast<size_t>(row)] = 0;
  }
}

void FrameEncoder::AppendSgr(bool paper, const TermColour& colour) {
  char text[SgrColourMax];
  out_.append(text, FormatSgrColour(text, colourMode_, paper, colour));
}

void FrameEncoder::AppendInk(const TermColour& colour) {
  if (!brightInkIsBold_) return AppendSgr(false, colour);
  char text[SgrColourMax];
  out_.append(text, FormatSgrInk(text, colourMode_, colour, pen_.bold));
}

// With the separator or the final byte that goes with it.
size_t FrameEncoder::SgrSize(bool paper, const TermColour& colour) const {
  char text[SgrColourMax];
  return FormatSgrColour(text, colourMode_, paper, colour) + 1;
}

void FrameEncoder::PlaceCursor(const Frame& frame) {
  const int column = originColumn_ + frame.cursorColumn;
  const int row = originRow_ + frame.cursorRow;
  if (column < 0 || column >= columns_ || row < 0 || row >= rows_) {
    if (cursorVisible_ != 0) out_ += "\x1b[?25l";
    cursorVisible_ = 0;
    return;
  }
  if (column != cursorColumn_ || row != cursorRow_) {
    out_.append(CheapestMove(column, row).View());
    cursorColumn_ = column;
    cursorRow_ = row;
  }
  if (cursorVisible_ != 1) out_ += "\x1b[?25h";
  cursorVisible_ = 1;
}

// SameAsTarget for rows of equal hashes whose margins may differ: every
// cell the model's row may differ in.
bool FrameEncoder::SameWideRow(int shownRow, int targetRow) const {
  const int from = SpanFrom(shownRow);
  return SameRow(ShownRow(shownRow) + from,
                 TargetRow(targetRow) + from,
                 SpanTo(shownRow) - from);
}

// About the bytes that bring shown row shownRow to target row targetRow:
// each changed cell's glyph, a move to the first, and short gaps bridged by
// re-sending what they hold. Outside the span the two rows are the margin
// both, unless the model's row is wide.
// Whether RowCost of row, just erased by a scroll, is its target's PaintCost:
// the erase left what PaintCost takes a row scrolled in to hold (unknown
// cells, or blanks in the paper of the target's last cell), over the same
// columns.
bool FrameEncoder::ErasedCostsFull(int row) const {
  const Shown& erased = ShownRow(row)[0];
  if (!erasePaper_) return !erased.known;
  const Shown blank{' ', true, TermColour{}, TargetRow(row)[columns_ - 1].back};
  if (!Same(erased, blank)) return false;
  const bool marginsBlank = spanRight_ < columns_ || spanLeft_ == 0;
  const bool fullSpan = spanLeft_ == 0 && spanRight_ == columns_;
  return fullSpan || (marginsBlank && !wide_[static_cast<size_t>(row)]);
}

// RowCost where the pair's cost is remembered, else -1.
int FrameEncoder::CachedCost(int shownRow, int targetRow) const {
  const auto f = static_cast<size_t>(shownRow);
  if (wide_[f] || !shownHashKnown_[f]) return -1;
  const uint64_t haveHash = shownHash_[f], wantHash = targetHash_[static_cast<size_t>(targetRow)];
  const CostSlot& slot =
      costCache_[static_cast<size_t>((haveHash * 0x9E3779B97F4A7C15ull ^ wantHash) >> 54)];
  return slot.cost >= 0 && slot.have == haveHash && slot.want == wantHash ? slot.cost : -1;
}

int FrameEncoder::RowCost(int shownRow, int targetRow) {
  // Most rows asked about show their target already (a row scrolled to its
  // place, one that did not change): the hashes tell, as for the cache.
  if (SameAsTarget(shownRow, targetRow)) return 0;
  const auto f = static_cast<size_t>(shownRow);
  CostSlot* slot = nullptr;
  if (!wide_[f] && shownHashKnown_[f]) {
    const uint64_t haveHash = shownHash_[f], wantHash = targetHash_[static_cast<size_t>(targetRow)];
    slot = &costCache_[static_cast<size_t>((haveHash * 0x9E3779B97F4A7C15ull ^ wantHash) >> 54)];
    if (slot->cost >= 0 && slot->have == haveHash && slot->want == wantHash) return slot->cost;
    slot->have = haveHash;
    slot->want = wantHash;
  }
  const int cost = CostOfRow(shownRow, targetRow);
  if (slot != nullptr) slot->cost = cost;
  return cost;
}

int FrameEncoder::CostOfRow(int shownRow, int targetRow) {
  const int from = SpanFrom(shownRow), to = SpanTo(shownRow);
  const Shown* have = ShownRow(shownRow);
  const Shown* want = TargetRow(targetRow);
  ++rowsCosted_;
  cellsCosted_ += static_cast<uint64_t>(to - from);
  if (SameRow(have + from, want + from, to - from)) return 0;
  const uint8_t* sizes = glyphSize_.data();
  int column = FirstDiffering(have, want, from, to);
  // Run by run of changed cells: a gap costs where the next run starts.
  int cost = RowMoveCost, last = column;
  while (column < to) {
    if (column > last) cost += std::min(column - last - 1, MaxBridgeGap);
    // A run a word a cell, its code taken from the word.
    const Shown* wantAt = want + column;
    const Shown* haveAt = have + column;
    const Shown* const wantEnd = want + to;
    uint64_t word = Word(*wantAt);
    for (;;) {
      cost += sizes[CodeOf(word)];
      if (++wantAt == wantEnd) break;
      ++haveAt;
      word = Word(*wantAt);
      if (word == Word(*haveAt)) break;
    }
    column = static_cast<int>(wantAt - want);
    last = column - 1;
    column = FirstDiffering(have, want, column, to);
  }
  return cost;
}

// With background colour erase, what PaintCost counts of a row: its cells
// in [from, to) unlike blank, the erase's blank in the paper of the row's
// last cell (the one a scroll takes).
FrameEncoder::Counted FrameEncoder::CountedOf(const Shown* want) const {
  const bool marginsBlank = spanRight_ < columns_ || spanLeft_ == 0;
  return {Shown{' ', true, TermColour{}, want[columns_ - 1].back}, marginsBlank ? spanLeft_ : 0,
          marginsBlank ? spanRight_ : columns_};
}

// RowCost of a row scrolled in: one the terminal shows nothing of, or with
// background colour erase, blanks in the paper of its last cell (the one a
// scroll takes). Outside the span that paper is the margin's, where there
// is a margin on the right; the left one never comes without it.
int FrameEncoder::PaintCost(const Shown* want) const {
  if (columns_ <= 0) return 0;
  if (!erasePaper_) {
    int cost = RowMoveCost + (columns_ - (spanRight_ - spanLeft_)) * glyphSize_[' '];
    for (int column = spanLeft_; column < spanRight_; ++column)
      cost += glyphSize_[want[column].code];
    return cost;
  }
  const auto [blank, from, to] = CountedOf(want);
  int cost = 0, last = -1;
  for (int column = from; column < to; ++column) {
    if (Same(blank, want[column])) continue;
    cost += last < 0 ? RowMoveCost : std::min(column - last - 1, MaxBridgeGap);
    cost += glyphSize_[want[column].code];
    last = column;
  }
  return cost;
}

// The part of want's PaintCost that its columns [first, end) take: their
// glyphs, the bridges that join them to each other and to the nearest
// counted cells outside, and the move where they hold the only ones. The
// rest of the cost is the columns' outside, so a row changed only there
// changes its cost by the difference of the parts. With background colour
// erase the last column decides what is blank: it must lie outside.
int FrameEncoder::PaintCostPart(const Shown* want, int first, int end) const {
  int cost = 0;
  if (!erasePaper_) {
    for (int column = first; column < end; ++column) cost += glyphSize_[want[column].code];
    return cost;
  }
  const auto [blank, from, to] = CountedOf(want);
  int before = first - 1, after = end;
  while (before >= from && Same(blank, want[before])) --before;
  // With a counted cell on the left, one on the right past a whole bridge
  // is bridged alike before and after, so the search for it stops there.
  const int limit = before >= from ? std::min(to, end + MaxBridgeGap) : to;
  while (after < limit && Same(blank, want[after])) ++after;
  if (after == limit) after = to;
  int last = before >= from ? before : -1;
  bool any = last >= 0 || after < to;
  for (int column = first; column < end; ++column) {
    if (Same(blank, want[column])) continue;
    if (last >= 0) cost += std::min(column - last - 1, MaxBridgeGap);
    cost += glyphSize_[want[column].code];
    last = column;
    any = true;
  }
  if (after < to && last >= 0) cost += std::min(after - last - 1, MaxBridgeGap);
  return cost + (any ? RowMoveCost : 0);
}

std::string FrameEncoder::KeptRowsMismatch() const {
  for (int y = 0; y < rows_; ++y) {
    const auto r = static_cast<size_t>(y);
    const auto tell = [y](const char* what, long long kept, long long anew) {
      return "row " + std::to_string(y) + ": " + what + " kept " + std::to_string(kept) +
             ", anew " + std::to_string(anew);
    };
    if (targetHash_[r] != HashOf(TargetRow(y)))
      return tell("target hash", static_cast<long long>(targetHash_[r]),
                  static_cast<long long>(HashOf(TargetRow(y))));
    if (targetFull_[r] != PaintCost(TargetRow(y)))
      return tell("target cost", targetFull_[r], PaintCost(TargetRow(y)));
    if (shownHashKnown_[r] != 0 && shownHash_[r] != HashOf(ShownRow(y)))
      return tell("model hash", static_cast<long long>(shownHash_[r]),
                  static_cast<long long>(HashOf(ShownRow(y))));
  }
  return "";
}

// Scroll by scroll, the one that saves the most, while one saves anything;
// inPlace_ left with the rows still to paint. Only rows touched since the
// last frame can differ: the others stay at no cost.
void FrameEncoder::SendScrolls() {
  std::sort(touchedRows_.begin(), touchedRows_.end());
  int changed = 0;
  for (int row : touchedRows_) {
    inPlace_[static_cast<size_t>(row)] = RowCost(row, row);
    changed += inPlace_[static_cast<size_t>(row)] > 0;
  }
  // One changed row is never cheaper to scroll in than to paint.
  if (spanBottom_ - spanTop_ < 2 || changed < 2) return;
  for (int round = 0; round < MaxScrollsPerFrame; ++round) {
    std::array<int, MaxShiftCandidates> amounts{};
    const int candidates = ShiftCandidates(amounts);
    Scroll best;
    for (int i = 0; i < candidates; ++i) {
      const Scroll scroll = BestScroll(amounts[static_cast<size_t>(i)]);
      if (scroll.benefit > best.benefit) best = scroll;
    }
    if (best.benefit <= 0) break;
    ApplyScroll(best);
    const int n = std::abs(best.amount);
    for (int row = best.top; row <= best.bottom; ++row) {
      const bool scrolledIn = best.amount > 0 ? row > best.bottom - n : row < best.top + n;
      inPlace_[static_cast<size_t>(row)] =
          scrolledIn && ErasedCostsFull(row) ? targetFull_[static_cast<size_t>(row)] : RowCost(row, row);
    }
    changed = 0;
    for (int row : touchedRows_) changed += inPlace_[static_cast<size_t>(row)] > 0;
    if (changed < 2) break;
  }
  std::sort(touchedRows_.begin(), touchedRows_.end());
}

// Each changed row paired with the one old row of its hash, if there is
// exactly one among the touched rows; the shifts those pairs make, most
// frequent first (the least shift first of equals). Rows that many old rows
// match (blanks, rules) tell no shift apart.
int FrameEncoder::ShiftCandidates(std::array<int, MaxShiftCandidates>& amounts) {
  // The old rows by hash, each hash with its count: a look-up a row. A slot
  // of another call's stamp is empty: nothing is cleared.
  if (++slotStamp_ == 0) {
    std::fill(hashSlots_.begin(), hashSlots_.end(), HashSlot{});
    slotStamp_ = 1;
  }
  const uint32_t stamp = slotStamp_;
  const size_t mask = hashSlots_.size() - 1;
  const auto slotOf = [&](uint64_t hash) -> HashSlot& {
    size_t at = static_cast<size_t>(hash ^ hash >> 32) & mask;
    while (hashSlots_[at].stamp == stamp && hashSlots_[at].hash != hash) at = (at + 1) & mask;
    return hashSlots_[at];
  };
  for (int from : touchedRows_) {
    if (from < spanTop_ || from >= spanBottom_ || !shownHashKnown_[static_cast<size_t>(from)])
      continue;
    const uint64_t hash = shownHash_[static_cast<size_t>(from)];
    HashSlot& slot = slotOf(hash);
    if (slot.stamp != stamp)
      slot = {hash, from, 1, stamp};
    else
      ++slot.count;
  }
  votedShifts_.clear();
  for (int row : touchedRows_) {
    if (row < spanTop_ || row >= spanBottom_ || inPlace_[static_cast<size_t>(row)] == 0) continue;
    const HashSlot& slot = slotOf(targetHash_[static_cast<size_t>(row)]);
    if (slot.stamp != stamp || slot.count != 1 || slot.row == row) continue;
    const int shift = slot.row - row;
    if (votes_[static_cast<size_t>(shift + rows_)]++ == 0) votedShifts_.push_back(shift);
  }
  int count = 0;
  for (; count < MaxShiftCandidates; ++count) {
    int most = 0, shift = 0;
    for (int each : votedShifts_) {
      const int v = votes_[static_cast<size_t>(each + rows_)];
      if (v > most || (v == most && v > 0 && each < shift)) most = v, shift = each;
    }
    if (most == 0) break;
    amounts[static_cast<size_t>(count)] = shift;
    votes_[static_cast<size_t>(shift + rows_)] = 0;
  }
  for (int each : votedShifts_) votes_[static_cast<size_t>(each + rows_)] = 0;
  return count;
}

// The region for a shift by amount that saves the most, scored exactly,
// inside the rows the frame covers. Rows that receive moved content gain
// what repainting them in place would have cost, less what is left to
// paint; rows scrolled in lose what they showed right.
FrameEncoder::Scroll FrameEncoder::BestScroll(int amount) {
  // The cost of a row that stays as it is, not known yet, is first taken at
  // the least a row that differs can cost, which only overstates what its
  // region gains; worked out only where the region found so takes it in.
  boundedRows_.clear();
  Scroll best = ScoreShift(amount, true);
  if (best.benefit <= 0 || boundedRows_.empty()) return best;
  const int n = std::abs(amount);
  const int first = amount > 0 ? best.top : best.top + n;
  const int last = amount > 0 ? best.bottom - n : best.bottom;
  for (int row : boundedRows_)
    if (row >= first && row <= last) return ScoreShift(amount, false);
  return best;
}

// BestScroll's search: each row's gain, their prefix sums, the region that
// saves the most. With bounded, a row whose cost is not at hand counts the
// least cost of a row that differs instead, and is listed.
FrameEncoder::Scroll FrameEncoder::ScoreShift(int amount, bool bounded) {
  const int n = std::abs(amount);
  gainSum_[static_cast<size_t>(spanTop_)] = 0;
  lossSum_[static_cast<size_t>(spanTop_)] = 0;
  for (int row = spanTop_; row < spanBottom_; ++row) {
    const auto r = static_cast<size_t>(row);
    const int from = row + amount;
    int gain = 0;
    if (from >= spanTop_ && from < spanBottom_ && !SameAsTarget(from, row)) {
      // A row that changes gains most where it is moved to: its cost is
      // worked out, not bounded, or the bound would draw the region to it.
      const int known =
          bounded && inPlace_[r] == 0 ? CachedCost(from, row) : RowCost(from, row);
      if (known >= 0) {
        gain = inPlace_[r] - known;
      } else {
        gain = inPlace_[r] - (shownHashKnown_[static_cast<size_t>(from)] ? LeastRowCost : 0);
        boundedRows_.push_back(row);
      }
    } else if (from >= spanTop_ && from < spanBottom_) {
      gain = inPlace_[r];
    }
    gainSum_[r + 1] = gainSum_[r] + gain;
    lossSum_[r + 1] = lossSum_[r] + targetFull_[r] - inPlace_[r];
  }
  const int overhead = ScrollOverhead(scrollMethod_, amount);
  Scroll best;
  best.amount = amount;
  const auto at = [](const std::vector<int>& sums, int i) { return sums[static_cast<size_t>(i)]; };
  if (amount > 0) {
    // Rows top..last receive, last+1..last+n scroll in.
    int top = spanTop_;
    for (int last = spanTop_; last + n < spanBottom_; ++last) {
      if (at(gainSum_, last) < at(gainSum_, top)) top = last;
      const int benefit = at(gainSum_, last + 1) - at(gainSum_, top) -
                          (at(lossSum_, last + n + 1) - at(lossSum_, last + 1)) - overhead;
      if (benefit > best.benefit) best = {top, last + n, amount, benefit};
    }
  } else {
    // Rows first-n..first-1 scroll in, first..bottom receive.
    int bottom = spanBottom_ - 1;
    for (int first = spanBottom_ - 1; first >= spanTop_ + n; --first) {
      if (at(gainSum_, first + 1) > at(gainSum_, bottom + 1)) bottom = first;
      const int benefit = at(gainSum_, bottom + 1) - at(gainSum_, first) -
                          (at(lossSum_, first) - at(lossSum_, first - n)) - overhead;
      if (benefit > best.benefit) best = {first - n, bottom, amount, benefit};
    }
  }
  return best;
}

// Margins where the method needs them, the scroll, margins off. Setting
// margins and resetting them both home the cursor (origin mode is off), so the
// cursor is placed in the region only after they are set.
void FrameEncoder::ApplyScroll(const Scroll& scroll) {
  // The rows scrolled in take the pen's paper: the one their last cell wants.
  if (erasePaper_) {
    const int entering = scroll.amount > 0 ? scroll.bottom : scroll.top;
    SetPaper(TargetRow(entering)[columns_ - 1].back);
  }
  const bool margins = NeedsMargins(scroll);
  if (margins) {
    out_ += "\x1b[";
    AppendDecimal(out_, scroll.top + 1);
    out_ += ';';
    AppendDecimal(out_, scroll.bottom + 1);
    out_ += 'r';
    cursorColumn_ = cursorRow_ = 0;
  }
  SendScroll(scroll);
  if (margins) {
    out_ += "\x1b[r";
    cursorColumn_ = cursorRow_ = 0;
  }
  MoveRows(scroll);
}

// LF and RI scroll at the margins, so both margins bound the region; DL and
// IL at its top row reach down to the bottom margin only.
bool FrameEncoder::NeedsMargins(const Scroll& scroll) const {
  const bool topMarginFits = scroll.top == 0 || scrollMethod_ == ScrollMethod::InsertDelete;
  return !topMarginFits || scroll.bottom != rows_ - 1;
}

void FrameEncoder::SendScroll(const Scroll& scroll) {
  const int n = std::abs(scroll.amount);
  const bool up = scroll.amount > 0;
  switch (scrollMethod_) {
    case ScrollMethod::ScrollUpDown:  // moves no cursor
      AppendCsi(out_, n, up ? 'S' : 'T');
      return;
    case ScrollMethod::LineFeed:
      MoveTo(0, up ? scroll.bottom : scroll.top);
      for (int i = 0; i < n; ++i) out_ += up ? "\n" : "\x1bM";
      return;
    case ScrollMethod::InsertDelete:
      MoveTo(0, scroll.top);
      AppendCsi(out_, n, up ? 'M' : 'L');
      return;
  }
}

// The model follows the scroll, row hashes with it; the rows scrolled in
// hold what this terminal's erase leaves.
void FrameEncoder::MoveRows(const Scroll& scroll) {
  const int n = std::abs(scroll.amount);
  // The rows of the model are taken by their place, so they move as the
  // terminal's do: the rows scrolled out come back as the rows scrolled in,
  // their cells and margins with them, to be erased.
  const auto rotate = [&](auto& perRow) {
    const auto top = perRow.begin() + scroll.top, end = perRow.begin() + scroll.bottom + 1;
    if (scroll.amount > 0)
      std::rotate(top, top + n, end);
    else
      std::rotate(top, end - n, end);
  };
  for (int row = scroll.top; row <= scroll.bottom; ++row) Touch(row);
  rotate(shownAt_);
  rotate(shownHash_);
  rotate(shownHashKnown_);
  rotate(wide_);
  if (scroll.amount > 0)
    FillErased(static_cast<size_t>(scroll.bottom + 1 - n), static_cast<size_t>(scroll.bottom + 1));
  else
    FillErased(static_cast<size_t>(scroll.top), static_cast<size_t>(scroll.top + n));
}

void FrameEncoder::MoveTo(int column, int row) {
  out_.append(CheapestMove(column, row).View());
  cursorColumn_ = column;
  cursorRow_ = row;
}

// By colours: every changed cell the pen fits, row by row, then the first
// changed cell left sets the pen for the next round. A colour costs more to
// set than a move, so a frame of many colours (a fade, a menu) sets each
// about once, not once a run.
void FrameEncoder::PaintRows() {
  // The rows left to paint, each from the first column that may still
  // differ: painting only ever makes cells right, so a round starts there.
  paintRows_.clear();
  for (int row : touchedRows_) {
    const int from = SpanFrom(row), to = SpanTo(row);
    // inPlace_ holds which rows the scrolls left to paint.
    if (inPlace_[static_cast<size_t>(row)] == 0 ||
        SameRow(ShownRow(row) + from, TargetRow(row) + from, to - from))
      continue;
    paintRows_.push_back(row);
    paintLeft_[static_cast<size_t>(row)] = from;
  }
  while (!paintRows_.empty()) {
    // The next round starts at the first cell left after the last painted,
    // else at the first left.
    int firstColumn = -1, firstRow = -1, nextColumn = -1, nextRow = -1;
    size_t kept = 0;
    for (int row : paintRows_) {
      const Shown* shown = ShownRow(row);
      const Shown* target = TargetRow(row);
      const int to = SpanTo(row);
      int left = -1;
      for (int column = paintLeft_[static_cast<size_t>(row)];; ++column) {
        column = FirstDiffering(shown, target, column, to);
        if (column >= to) break;
        const Shown& want = target[column];
        // A blank goes with the run before it, unless that is done already.
        const bool follows = column == 0 || !Blank(want.code) ||
                             Same(shown[column - 1], target[column - 1]);
        if (!follows || !PenFits(want)) {
          if (left < 0) left = column;
          if (firstRow < 0) firstColumn = column, firstRow = row;
          if (nextRow < 0) nextColumn = column, nextRow = row;
          continue;
        }
        column = PaintAt(column, row);
        nextRow = -1;
        column = WriteGlyphs(column, row, to);
      }
      if (left < 0) continue;
      paintLeft_[static_cast<size_t>(row)] = left;
      paintRows_[kept++] = row;
    }
    paintRows_.resize(kept);
    if (firstRow < 0) return;
    if (nextRow >= 0)
      PaintAt(nextColumn, nextRow);
    else
      PaintAt(firstColumn, firstRow);
  }
}

// Top down, left to right.
void FrameEncoder::PaintRowsInOrder() {
  for (int row = 0; row < rows_; ++row) {
    const Shown* shown = ShownRow(row);
    const Shown* target = TargetRow(row);
    if (SameRow(shown, target, columns_)) continue;
    for (int column = 0; column < columns_; ++column)
      if (!Same(shown[column], target[column]))
        column = PaintAt(column, row);
  }
}

bool FrameEncoder::PenFits(const Shown& cell) const {
  return pen_.backKnown && pen_.back == cell.back &&
         (Blank(cell.code) || (pen_.foreKnown && pen_.fore == cell.fore));
}

// The changed cell at column, or the blank run it starts; returns the last
// column done.
int FrameEncoder::PaintAt(int column, int row) {
  if (erasePaper_) {
    const int end = EraseRun(column, row);
    if (end > column) return end - 1;
  }
  Reach(column, row);
  WriteCell(column, row);
  return column;
}

// A run of blanks from column, all in one paper, erased (EL to the row's
// end, else ECH) where that is shorter than writing it; the cursor stays.
// Returns the run's end, or column where it is written instead.
int FrameEncoder::EraseRun(int column, int row) {
  const Shown* target = TargetRow(row);
  const Shown blank = target[column];
  if (blank.code != 0x20) return column;
  int end = column, lastChange = column;
  for (; end < columns_ && Same(target[end], blank); ++end)
    if (!Same(ShownRow(row)[end], blank)) lastChange = end;
  const int length = end - column;
  const bool toEnd = end == columns_;
  // Written, the run costs a byte a cell to its last change; erased, the
  // control and, short of the row's end, a move on past it.
  const int eraseBytes = toEnd ? 3 : 3 + (length > 1 ? DecimalDigits(length) : 0) + CursorMoveBytes;
  if (eraseBytes >= lastChange - column + 1) return column;
  Reach(column, row);
  SetPaper(blank.back);
  if (toEnd)
    out_ += "\x1b[K";
  else
    AppendCsi(out_, length, 'X');
  FillCells(ShownRow(row) + column, static_cast<size_t>(end - column), blank);
  return end;
}

void FrameEncoder::SetPaper(const TermColour& back) {
  if (pen_.backKnown && pen_.back == back) return;
  out_ += "\x1b[";
  AppendSgr(true, back);
  out_ += 'm';
  pen_.backKnown = true;
  pen_.back = back;
}
// To a changed cell: a cursor move, or re-sending the cells on the way when
// that is no longer than the move. Those cells show what they should
// already, so writing them again changes nothing but the pen.
void FrameEncoder::Reach(int column, int row) {
  if (cursorRow_ == row && cursorColumn_ == column) return;
  // A gap that costs no more to re-send than the least move right needs no
  // move weighed.
  const bool right = cursorRow_ == row && cursorColumn_ >= 0 && cursorColumn_ < column;
  if (right && ResendCost(column, row, LeastMoveRight) <= LeastMoveRight) {
    for (int x = cursorColumn_; x < column; ++x) WriteCell(x, row);
    return;
  }
  const Move move = CheapestMove(column, row);
  if (right && ResendCost(column, row, move.size) <= move.size) {
    for (int x = cursorColumn_; x < column; ++x) WriteCell(x, row);
    return;
  }
  out_.append(move.View());
  cursorColumn_ = column;
  cursorRow_ = row;
}

// The bytes that re-send the cells from the cursor up to column on its row,
// counted until they pass limit.
size_t FrameEncoder::ResendCost(int column, int row, size_t limit) const {
  Pen pen = pen_;
  size_t cost = 0;
  for (int x = cursorColumn_; x < column && cost <= limit; ++x) {
    const Shown& cell = TargetRow(row)[x];
    const bool back = !pen.backKnown || pen.back != cell.back;
    const bool fore = !Blank(cell.code) && (!pen.foreKnown || pen.fore != cell.fore);
    cost += glyphSize_[cell.code] + (back || fore ? 2u : 0u) +
            (back ? SgrSize(true, cell.back) : 0) + (fore ? SgrSize(false, cell.fore) : 0);
    if (back) pen.backKnown = true, pen.back = cell.back;
    if (fore) pen.foreKnown = true, pen.fore = cell.fore;
  }
  return cost;
}

// After the cell at column, the cursor at the next: the changed cells from
// there that PaintAt would send as their glyph and nothing more (the pen
// fits, and a blank is no run EraseRun could erase), written, up to to.
// A gap of cells already right on the way to one is re-sent where Reach
// would re-send it: the pen fits them and they cost no more than a move
// right can. Returns the last column written.
int FrameEncoder::WriteGlyphs(int column, int row, int to) {
  if (cursorRow_ != row || cursorColumn_ != column + 1) return column;
  const Shown* want = TargetRow(row);
  Shown* have = ShownRow(row);
  // The run is found first and written after: the writes to the output
  // would otherwise make every test of the model read memory again. Cells
  // are taken as words, the pen's colours tested under masks.
  const Pen pen = pen_;
  const uint64_t penWord = Word(Shown{0, false, pen.fore, pen.back});
  const auto fits = [&](uint64_t word) {
    const uint64_t differ = word ^ penWord;
    return pen.backKnown && (differ & BackMask) == 0 &&
           (Blank(CodeOf(word)) || (pen.foreKnown && (differ & ForeMask) == 0));
  };
  const uint8_t* sizes = glyphSize_.data();
  const bool erase = erasePaper_;
  const int columns = columns_;
  size_t bytes = 0;
  int end = column;
  while (end + 1 < to) {
    int next = end + 1;
    size_t gapBytes = 0;
    uint64_t word = Word(want[next]);
    bool stop = false;
    // A gap of cells right already, re-sent where Reach would.
    while (word == Word(have[next])) {
      gapBytes += sizes[CodeOf(word)];
      if (gapBytes > LeastMoveRight || !fits(word) || ++next == to) {
        stop = true;
        break;
      }
      word = Word(want[next]);
    }
    if (stop || !fits(word)) break;
    if (erase && CodeOf(word) == 0x20 &&
        (next > end + 1 || (next + 1 < columns && Word(want[next + 1]) == word)))
      break;
    bytes += gapBytes + sizes[CodeOf(word)];
    end = next;
  }
  if (end == column) return column;
  AppendGlyphs(want + column + 1, end - column, bytes);
  std::copy(want + column + 1, want + end + 1, have + column + 1);
  cursorColumn_ = end + 1 < columns_ ? end + 1 : -1;
  return end;
}

// The glyphs of count cells, bytes in all.
void FrameEncoder::AppendGlyphs(const Shown* cells, int count, size_t bytes) {
  if (!glyphsShort_) {
    for (int k = 0; k < count; ++k) out_.append(glyphs_[cells[k].code]);
    return;
  }
  // Each glyph is copied as a whole word, into room for the last one's.
  const size_t at = out_.size();
  out_.resize(at + bytes + sizeof(uint32_t));
  char* to = out_.data() + at;
  for (int k = 0; k < count; ++k) {
    const uint8_t code = cells[k].code;
    std::memcpy(to, &glyphWords_[code], sizeof(uint32_t));
    to += glyphSize_[code];
  }
  out_.resize(at + bytes);
}

// The cursor must be at (column, row). A blank takes the paper colour only.
void FrameEncoder::WriteCell(int column, int row) {
  const Shown& cell = TargetRow(row)[column];
  const bool back = !pen_.backKnown || pen_.back != cell.back;
  const bool fore = !Blank(cell.code) && (!pen_.foreKnown || pen_.fore != cell.fore);
  if (back || fore) {
    out_ += "\x1b[";
    if (fore) AppendInk(cell.fore);
    if (fore && back) out_ += ';';
    if (back) AppendSgr(true, cell.back);
    out_ += 'm';
    if (fore) pen_.foreKnown = true, pen_.fore = cell.fore;
    if (back) pen_.backKnown = true, pen_.back = cell.back;
  }
  AppendGlyph(cell.code);
  ShownRow(row)[column] = cell;
  // After the last column the cursor waits to wrap or stays, by terminal.
  cursorColumn_ = column + 1 < columns_ ? column + 1 : -1;
}

void FrameEncoder::Move::AppendCsi(int value, char final) {
  Append('\x1b');
  Append('[');
  if (value != 1) AppendDecimal(*this, value);
  Append(final);
}

// The shortest of: CUP; or a vertical part (none, LFs, CUD/CUU, VPA) and a
// horizontal part (none, CUF/CUB, CR, CR CUF, CHA). Relative columns need a
// known column. Chosen by length alone, the first of equals, and only the
// winner is built: this runs for most painted runs.
FrameEncoder::Move FrameEncoder::CheapestMove(int column, int row) const {
  // CSI n final, n left out where it is 1.
  const auto csi = [](int value) { return 3 + (value == 1 ? 0 : DecimalDigits(value)); };
  const int cup = 3 + (row > 0 || column > 0 ? DecimalDigits(row + 1) : 0) +
                  (column > 0 ? 1 + DecimalDigits(column + 1) : 0);
  if (cursorRow_ < 0) return Cup(column, row);
  enum Part : uint8_t { None, LineFeeds, Relative, Absolute, Return };
  std::array<Part, 3> verticalParts{};
  std::array<int, 3> verticalSizes{};
  size_t verticals = 0;
  const int down = row - cursorRow_;
  if (down == 0) {
    verticalParts[verticals++] = None;
  } else {
    if (down > 0 && down < 4) verticalParts[verticals] = LineFeeds, verticalSizes[verticals++] = down;
    verticalParts[verticals] = Relative, verticalSizes[verticals++] = csi(std::abs(down));
    verticalParts[verticals] = Absolute, verticalSizes[verticals++] = csi(row + 1);
  }
  std::array<Part, 3> horizontalParts{};
  std::array<int, 3> horizontalSizes{};
  size_t horizontals = 0;
  const int right = column - cursorColumn_;
  if (cursorColumn_ >= 0) {
    horizontalParts[horizontals] = Relative;
    horizontalSizes[horizontals++] = right == 0 ? 0 : csi(std::abs(right));
  }
  horizontalParts[horizontals] = Return;
  horizontalSizes[horizontals++] = 1 + (column > 0 ? csi(column) : 0);
  horizontalParts[horizontals] = Absolute, horizontalSizes[horizontals++] = csi(column + 1);
  int bestSize = cup;
  size_t bestV = 0, bestH = 0;
  bool split = false;
  for (size_t v = 0; v < verticals; ++v)
    for (size_t h = 0; h < horizontals; ++h)
      if (verticalSizes[v] + horizontalSizes[h] < bestSize)
        bestSize = verticalSizes[v] + horizontalSizes[h], bestV = v, bestH = h, split = true;
  if (!split) return Cup(column, row);
  Move move;
  switch (verticalParts[bestV]) {
    case LineFeeds:
      for (int k = 0; k < down; ++k) move.Append('\n');
      break;
    case Relative:
      move.AppendCsi(std::abs(down), down > 0 ? 'B' : 'A');
      break;
    case Absolute:
      move.AppendCsi(row + 1, 'd');
      break;
    default:
      break;
  }
  switch (horizontalParts[bestH]) {
    case Relative:
      if (right != 0) move.AppendCsi(std::abs(right), right > 0 ? 'C' : 'D');
      break;
    case Return:
      move.Append('\r');
      if (column > 0) move.AppendCsi(column, 'C');
      break;
    case Absolute:
      move.AppendCsi(column + 1, 'G');
      break;
    default:
      break;
  }
  return move;
}

}  // namespace qm
