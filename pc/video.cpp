// Video memory and the teletype. In 40-column modes a row still takes 160
// bytes of the window, so offsets stay those of the 80-column layout. Runs
// are compared in place, four cells to a 64-bit word, up to the first cell
// that differs and stored from there; a row already marked needs no compare,
// as only ClearDirtyRows unmarks it. The viewer redraws its window through
// here on every key, so the loops are written for the compiler to widen.
#include "pc/video.hpp"

#include <bit>
#include <cstring>

namespace qm {

namespace {

// A word of four cells holds them in memory order: code, attribute, code...
static_assert(std::endian::native == std::endian::little, "cell words are little-endian");

// The codes the teletype acts on instead of drawing.
constexpr bool Acts(uint8_t ch) {
  return ch == 7 || ch == 8 || ch == 10 || ch == 13;
}

// A byte's value in every byte of a word of Word's width.
template <typename Word>
constexpr Word EveryByte(uint8_t value) {
  return static_cast<Word>(~Word{0} / 0xFF * value);
}

// The high bit of every byte of word that is 0, and perhaps of bytes after
// one (a borrow runs on): the lowest bit set is always the first such byte.
template <typename Word>
constexpr Word ZeroBytes(Word word) {
  return static_cast<Word>((word - EveryByte<Word>(1)) & ~word & EveryByte<Word>(0x80));
}

// Nonzero when a byte of word is below 14.
template <typename Word>
constexpr Word BytesBelow14(Word word) {
  return static_cast<Word>((word - EveryByte<Word>(14)) & ~word & EveryByte<Word>(0x80));
}

// Nonzero when a byte of word is a code that acts; the lowest bit set is in
// the first such byte.
template <typename Word>
constexpr Word ActingBytes(Word word) {
  return ZeroBytes<Word>(word ^ EveryByte<Word>(7)) | ZeroBytes<Word>(word ^ EveryByte<Word>(8)) |
         ZeroBytes<Word>(word ^ EveryByte<Word>(10)) | ZeroBytes<Word>(word ^ EveryByte<Word>(13));
}

uint64_t Load64(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

constexpr uint8_t Least(unsigned a, unsigned b) {
  return static_cast<uint8_t>(a < b ? a : b);
}

// least, or 0 if code acts: each code that acts makes one of the four 0.
constexpr uint8_t LeastActing(uint8_t least, uint8_t code) {
  return Least(least, Least(Least(code ^ 7, code ^ 8), Least(code ^ 10, code ^ 13)));
}

uint32_t Load32(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Four codes as cells with attrs, the attribute in every odd byte.
uint64_t FourCells(const uint8_t* codes, uint64_t attrs) {
  uint32_t four;
  std::memcpy(&four, codes, sizeof four);
  uint64_t cells = four;
  cells = (cells | cells << 16) & 0x0000FFFF0000FFFFu;
  cells = (cells | cells << 8) & 0x00FF00FF00FF00FFu;
  return cells | attrs;
}

constexpr uint64_t AttrWord(uint8_t attr) {
  return 0x0100010001000100u * attr;
}

// Eight cells of codes in attr.
void StoreEight(uint8_t* at, const uint8_t* codes, uint8_t attr) {
  uint8_t eight[8];
  std::memcpy(eight, codes, sizeof eight);
  for (size_t k = 0; k < 8; ++k) {
    at[2 * k] = eight[k];
    at[2 * k + 1] = attr;
  }
}

// count cells of codes in attr. The bulk goes sixteen at a time; the last
// sixteen are stored again from the end rather than a cell at a time.
void StoreCells(uint8_t* at, const uint8_t* codes, size_t count, uint8_t attr) {
  if (count < 16) {
    if (count >= 8) {  // two blocks of eight, the second from the end
      StoreEight(at, codes, attr);
      StoreEight(at + 2 * (count - 8), codes + count - 8, attr);
    } else if (count >= 4) {  // two words of four, likewise
      const uint64_t attrs = AttrWord(attr);
      const uint64_t first = FourCells(codes, attrs), end = FourCells(codes + count - 4, attrs);
      std::memcpy(at, &first, sizeof first);
      std::memcpy(at + 2 * (count - 4), &end, sizeof end);
    } else {
      for (size_t k = 0; k < count; ++k) {
        at[2 * k] = codes[k];
        at[2 * k + 1] = attr;
      }
    }
    return;
  }
  const size_t whole = count & ~size_t{15};
  for (size_t k = 0; k < whole; ++k) {
    at[2 * k] = codes[k];
    at[2 * k + 1] = attr;
  }
  if (whole == count) return;
  uint8_t last[16];
  std::memcpy(last, codes + count - 16, sizeof last);
  uint8_t* to = at + 2 * (count - 16);
  for (size_t k = 0; k < 16; ++k) {
    to[2 * k] = last[k];
    to[2 * k + 1] = attr;
  }
}

// Whether any of count >= 16 codes acts. The least code is taken in sixteen
// lanes brought together once, at the end: they start from the last sixteen
// codes and take every whole block, so the tail is read from the end rather
// than a code at a time. Only a text with a code below 14 is looked at again.
[[gnu::noinline]] bool ActsAmong(const uint8_t* codes, size_t count) {
  const size_t whole = count & ~size_t{15};
  const uint8_t* last = codes + count - 16;
  uint8_t lanes[16];
  std::memcpy(lanes, last, sizeof lanes);
  for (size_t start = 0; start < whole; start += 16) {
    for (size_t k = 0; k < 16; ++k) lanes[k] = Least(lanes[k], codes[start + k]);
  }
  uint8_t least = 255;
  for (const uint8_t lane : lanes) least = Least(least, lane);
  if (least >= 14) return false;
  least = 255;
  for (size_t k = 0; k < whole; ++k) least = LeastActing(least, codes[k]);
  for (size_t k = 0; k < 16; ++k) least = LeastActing(least, last[k]);
  return least == 0;
}

// How many of the first limit codes come before one that acts.
[[gnu::noinline]] size_t WalkToActing(const uint8_t* codes, size_t limit) {
  size_t count = 0;
  while (count < limit && !Acts(codes[count])) ++count;
  return count;
}

// count cells of codes in attr at at. Cells of a row already marked are
// stored as they come; otherwise they are compared up to the first that
// differs and stored from there. Whether the row is to be marked.
inline bool StoreRun(uint8_t* at, const uint8_t* codes, size_t count, uint8_t attr, bool marked) {
  size_t k = 0;
  if (!marked) {
    const uint64_t attrs = AttrWord(attr);
    while (k + 4 <= count && Load64(at + 2 * k) == FourCells(codes + k, attrs)) k += 4;
    while (k < count && at[2 * k] == codes[k] && at[2 * k + 1] == attr) ++k;
    if (k == count) return false;
  }
  StoreCells(at + 2 * k, codes + k, count - k, attr);
  return true;
}

}  // namespace

// Most texts hold no code below 14, where every code that acts lies: that
// is settled first, sixteen codes at a time without a branch, and only a
// text that holds one (CP437 has glyphs there) is looked at for the four
// that act. Short texts take words that may overlap; a text that holds a
// code that acts is walked, to find the first.
size_t Video::GlyphRun(const uint8_t* codes, size_t limit) {
  if (limit >= 16) return ActsAmong(codes, limit) ? WalkToActing(codes, limit) : limit;
  if (limit >= 8) {
    const uint64_t first = Load64(codes), end = Load64(codes + limit - 8);
    if ((BytesBelow14(first) | BytesBelow14(end)) == 0) return limit;
    if ((ActingBytes(first) | ActingBytes(end)) == 0) return limit;
  } else if (limit >= 4) {
    const uint32_t first = Load32(codes), end = Load32(codes + limit - 4);
    if ((BytesBelow14(first) | BytesBelow14(end)) == 0) return limit;
    if ((ActingBytes(first) | ActingBytes(end)) == 0) return limit;
  }
  return WalkToActing(codes, limit);
}

void Video::SetMode(uint16_t mode, int tallRows) {
  mode_ = mode;
  geometry_ = GeometryOf(mode, tallRows);
  memory.fill(0);
  for (int row = 0; row < geometry_.rows; ++row)
    BlankCells(row, 0, geometry_.columns - 1, BlankAttr);
  dirtyRows_ = ~uint64_t{0};
  cursorColumn = 0;
  cursorRow = 0;
  cursorStart = 6;
  cursorEnd = 7;
}

void Video::PutRun(int row, int column, const uint8_t* codes, size_t count, uint8_t attr) {
  if (StoreRun(&memory[Offset(column, row)], codes, count, attr, Marked(row))) Mark(row);
}

void Video::BlankCells(int row, int fromColumn, int toColumn, uint8_t attr) {
  if (row < 0 || row >= geometry_.rows) return;
  if (fromColumn < 0) fromColumn = 0;
  if (toColumn >= geometry_.columns) toColumn = geometry_.columns - 1;
  if (fromColumn > toColumn) return;
  const auto count = static_cast<size_t>(toColumn - fromColumn + 1);
  uint8_t* at = &memory[Offset(fromColumn, row)];
  const auto cell = static_cast<uint16_t>(' ' | attr << 8);
  size_t k = 0;
  if (!Marked(row)) {
    const uint64_t four = 0x0001000100010001u * cell;
    while (k + 4 <= count && Load64(at + 2 * k) == four) k += 4;
    while (k < count && at[2 * k] == ' ' && at[2 * k + 1] == attr) ++k;
    if (k == count) return;
    Mark(row);
  }
  if (blankCell_ != cell) {
    for (size_t byte = 0; byte < RowBytes; byte += 2) {
      blankRow_[byte] = ' ';
      blankRow_[byte + 1] = attr;
    }
    blankCell_ = cell;
  }
  std::memcpy(at + 2 * k, blankRow_.data(), 2 * (count - k));
}

// The program's window blanks each row before it writes the row again, so
// the row is marked already and the blank row kept is the one it needs.
void Video::BlankToRowEnd(uint8_t attr) {
  const int column = cursorColumn, row = cursorRow;
  if (row < geometry_.rows && column < geometry_.columns && Marked(row) &&
      blankCell_ == static_cast<uint16_t>(' ' | attr << 8)) {
    std::memcpy(&memory[Offset(column, row)], blankRow_.data(),
                2 * static_cast<size_t>(geometry_.columns - column));
    return;
  }
  BlankCells(row, column, geometry_.columns - 1, attr);
}

void Video::ScrollUp(uint8_t attr) {
  const size_t bytes = static_cast<size_t>(geometry_.columns) * 2;
  for (int row = 1; row < geometry_.rows; ++row) {
    uint8_t* to = &memory[Offset(0, row - 1)];
    const uint8_t* from = &memory[Offset(0, row)];
    if (std::memcmp(to, from, bytes) == 0) continue;
    std::memcpy(to, from, bytes);
    dirtyRows_ |= uint64_t{1} << (row - 1);
  }
  BlankCells(geometry_.rows - 1, 0, geometry_.columns - 1, attr);
}

void Video::NewLine(uint8_t attr) {
  // A cursor put below the grid stays there: clipped output never scrolls.
  if (cursorRow >= geometry_.rows) return;
  if (cursorRow + 1 == geometry_.rows) {
    ScrollUp(attr);
    cursorRow = static_cast<uint8_t>(geometry_.rows - 1);
  } else {
    ++cursorRow;
  }
}

[[gnu::noinline]] void Video::Teletype(uint8_t ch, uint8_t attr) {
  switch (ch) {
    case 7:
      return;
    case 8:
      if (cursorColumn > 0) --cursorColumn;
      return;
    case 10:
      NewLine(attr);
      return;
    case 13:
      cursorColumn = 0;
      return;
    default:
      break;
  }
  if (OnScreen(cursorColumn, cursorRow)) PutRun(cursorRow, cursorColumn, &ch, 1, attr);
  if (cursorColumn + 1 == geometry_.columns) {
    cursorColumn = 0;
    NewLine(attr);
  } else if (cursorColumn < 0xFF) {
    ++cursorColumn;
  }
}

// One glyph inside a row, as a field's cells are drawn, needs no run.
void Video::WriteCode(uint8_t ch, uint8_t attr) {
  if (Acts(ch) || cursorColumn + 1 >= geometry_.columns || cursorRow >= geometry_.rows) {
    Teletype(ch, attr);
    return;
  }
  uint8_t* at = &memory[Offset(cursorColumn, cursorRow)];
  if (at[0] != ch || at[1] != attr) {
    at[0] = ch;
    at[1] = attr;
    Mark(cursorRow);
  }
  ++cursorColumn;
}

void Video::WriteText(const char* text, size_t length, uint8_t attr) {
  const auto* codes = reinterpret_cast<const uint8_t*>(text);
  if (length == 1) {
    WriteCode(codes[0], attr);
    return;
  }
  if (length > 1 && cursorRow < geometry_.rows && cursorColumn < geometry_.columns &&
      length < static_cast<size_t>(geometry_.columns - cursorColumn)) {
    WriteInRow(codes, length, attr);
    return;
  }
  WriteRuns(codes, length, attr);
}

// Glyphs that end inside the row, as the program's lines do, are one run;
// anything else is left to WriteRuns. Each path ends in a call it hands on
// to, so the usual one (a long line on a marked row) saves no registers.
[[gnu::noinline]] void Video::WriteInRow(const uint8_t* codes, size_t length, uint8_t attr) {
  if (length < 16) {
    WriteShortInRow(codes, length, attr);
  } else if (ActsAmong(codes, length)) {
    WriteRuns(codes, length, attr);
  } else if (Marked(cursorRow)) {
    uint8_t* at = &memory[Offset(cursorColumn, cursorRow)];
    cursorColumn = static_cast<uint8_t>(cursorColumn + length);
    StoreCells(at, codes, length, attr);
  } else {
    StoreRunAtCursor(codes, length, attr);
  }
}

[[gnu::noinline]] void Video::WriteShortInRow(const uint8_t* codes, size_t length, uint8_t attr) {
  if (GlyphRun(codes, length) != length) {
    WriteRuns(codes, length, attr);
    return;
  }
  StoreRunAtCursor(codes, length, attr);
}

// A run of glyphs at the cursor that ends inside its row.
[[gnu::noinline]] void Video::StoreRunAtCursor(const uint8_t* codes, size_t length, uint8_t attr) {
  if (StoreRun(&memory[Offset(cursorColumn, cursorRow)], codes, length, attr, Marked(cursorRow)))
    Mark(cursorRow);
  cursorColumn = static_cast<uint8_t>(cursorColumn + length);
}

// A run ends at a code the teletype acts on or at the row's end, where the
// wrap (and a scroll on the last row) is the teletype's own. A cursor put
// beyond the last column takes the teletype's path a code at a time.
[[gnu::noinline]] void Video::WriteRuns(const uint8_t* codes, size_t length, uint8_t attr) {
  size_t i = 0;
  while (i < length) {
    if (Acts(codes[i]) || cursorColumn >= geometry_.columns) {
      Teletype(codes[i++], attr);
      continue;
    }
    const size_t room = static_cast<size_t>(geometry_.columns - cursorColumn);
    const size_t limit = room < length - i ? room : length - i;
    const size_t count = GlyphRun(codes + i, limit);
    if (cursorRow < geometry_.rows) PutRun(cursorRow, cursorColumn, codes + i, count, attr);
    i += count;
    if (count == room) {
      cursorColumn = 0;
      NewLine(attr);
    } else {
      cursorColumn = static_cast<uint8_t>(cursorColumn + count);
    }
  }
}

}  // namespace qm
