#include "pc/frame.hpp"

#include <cstddef>
#include <cstring>

#include "pc/pc.hpp"

namespace qm {

Rgb ColourOf(const Pc& pc, int colour) {
  const DacEntry& e = pc.dac.Entry(ColourToDacEntry[colour & 0x0F]);
  return {DacToRgb(e.red), DacToRgb(e.green), DacToRgb(e.blue)};
}

namespace {

void ResolveAttributes(const std::array<Rgb, 16>& colours, std::array<Cell, 256>& byAttr) {
  for (int attr = 0; attr < 256; ++attr) {
    const auto fore = static_cast<uint8_t>(attr & 0x0F), back = static_cast<uint8_t>(attr >> 4 & 7);
    byAttr[static_cast<size_t>(attr)] = {0, colours[fore], colours[back], fore, back};
  }
}

uint64_t NextSerial() {
  static uint64_t last = 0;
  return ++last;
}

// Whether two rows of memory are alike: their first cells told apart
// inline, as most rows that differ differ there.
bool SameMemory(const uint8_t* a, const uint8_t* b, size_t rowBytes) {
  uint64_t wordA, wordB;
  std::memcpy(&wordA, a, sizeof wordA);
  std::memcpy(&wordB, b, sizeof wordB);
  return wordA == wordB && std::memcmp(a, b, rowBytes) == 0;
}

struct RowMarks {
  uint64_t& bits;
  bool At(int row) const { return row >= 64 || (bits >> row & 1) != 0; }
  void Set(int row, bool on) {
    if (row >= 64) return;
    bits = on ? bits | uint64_t{1} << row : bits & ~(uint64_t{1} << row);
  }
};

// The cells [from, to) of a row from memory; whether a cell of them
// changed, and whether an attribute of them has the blink bit. A cell is
// its code and eight bytes of colours, stored as a byte and a word; once a
// cell differs, the rest are only stored.
struct Built {
  bool changed;
  bool blinks;
};
Built BuildRow(const std::array<Cell, 256>& byAttr, const uint8_t* memory, Cell* cells, int from,
               int to) {
  static_assert(sizeof(Cell) == 9 && offsetof(Cell, ch) == 0, "a cell is a code and a word");
  auto* cell = reinterpret_cast<unsigned char*>(cells + from);
  memory += 2 * from;
  const auto colours = [&](uint8_t attr) {
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&byAttr[attr]) + 1, sizeof word);
    return word;
  };
  uint8_t attrs = 0;
  int column = from;
  for (; column < to; ++column, memory += 2, cell += sizeof(Cell)) {
    const uint64_t want = colours(memory[1]);
    uint64_t have;
    std::memcpy(&have, cell + 1, sizeof have);
    if (want != have || cell[0] != memory[0]) break;
    attrs |= memory[1];
  }
  const bool changed = column < to;
  for (; column < to; ++column, memory += 2, cell += sizeof(Cell)) {
    const uint64_t want = colours(memory[1]);
    attrs |= memory[1];
    cell[0] = memory[0];
    std::memcpy(cell + 1, &want, sizeof want);
  }
  return {changed, (attrs & 0x80) != 0};
}

// The cells [from, to) where two rows of memory differ, four at a time
// from each end; from == to where they do not.
void Differing(const uint8_t* a, const uint8_t* b, int columns, int& from, int& to) {
  const auto word = [](const uint8_t* at) {
    uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  };
  from = 0;
  while (from + 4 <= columns && word(a + 2 * from) == word(b + 2 * from)) from += 4;
  while (from < columns && a[2 * from] == b[2 * from] && a[2 * from + 1] == b[2 * from + 1]) ++from;
  to = columns;
  if (from == columns) return;
  while (to - 4 >= from && word(a + 2 * (to - 4)) == word(b + 2 * (to - 4))) to -= 4;
  while (to > from && a[2 * to - 2] == b[2 * to - 2] && a[2 * to - 1] == b[2 * to - 1]) --to;
}

// Whether a row of memory holds an attribute with the blink bit.
bool Blinks(const uint8_t* memory, int columns) {
  uint8_t attrs = 0;
  for (int column = 0; column < columns; ++column) attrs |= memory[2 * column + 1];
  return (attrs & 0x80) != 0;
}

void PlaceCursor(const Pc& pc, Frame& into) {
  into.cursorColumn = pc.video.cursorColumn;
  into.cursorRow = pc.video.cursorRow;
  into.cursorVisible =
      !pc.video.CursorHidden() && into.cursorColumn < into.columns && into.cursorRow < into.rows;
}

}  // namespace

// Each of the 256 attributes resolved once for the frame's colours, then a
// cell is a copy. A row the video memory now holds elsewhere is moved; so
// that moves never read a row already written, they go one way a frame,
// and the rows built anew come last.
void MakeFrame(const Pc& pc, Frame& into) {
  // The DAC as it was for the last frame gives the colours that frame has.
  std::array<Rgb, 16> colours = into.colours;
  if (into.dacStamp == 0 || into.dacStamp != pc.dac.Stamp())
    for (int c = 0; c < 16; ++c) colours[static_cast<size_t>(c)] = ColourOf(pc, c);
  into.dacStamp = pc.dac.Stamp();
  const int columns = pc.video.Columns(), rows = pc.video.Rows();
  const size_t rowBytes = static_cast<size_t>(columns) * 2;
  const auto cellCount = static_cast<size_t>(columns * rows);
  const bool sameSize = into.columns == columns && into.rows == rows &&
                        into.builtFrom.size() == rowBytes * static_cast<size_t>(rows) &&
                        into.cells.size() == cellCount && into.rowFrom.size() == cellCount / columns;
  const bool kept = sameSize && colours == into.colours;
  if (colours != into.colours) into.byAttrKnown = false;
  into.previousSerial = sameSize ? into.serial : 0;
  into.serial = NextSerial();
  into.columns = columns;
  into.rows = rows;
  into.colours = colours;
  into.cells.resize(cellCount);
  into.builtFrom.resize(rowBytes * static_cast<size_t>(rows));
  into.rowFrom.resize(static_cast<size_t>(rows));
  into.changedFrom.resize(static_cast<size_t>(rows));
  into.changedTo.resize(static_cast<size_t>(rows));
  if (!into.byAttrKnown) {
    ResolveAttributes(colours, into.byAttr);
    into.byAttrKnown = true;
  }
  const auto memoryRow = [&](int row) { return &pc.video.memory[Video::Offset(0, row)]; };
  const auto builtRow = [&](int row) { return &into.builtFrom[rowBytes * static_cast<size_t>(row)]; };
  const size_t cellBytes = static_cast<size_t>(columns) * sizeof(Cell);
  RowMarks blinks{into.blinkRows};
  // Where each row's memory was before, while nothing is written.
  int up = 0, down = 0, shift = 0, unchanged = 0;
  for (int row = 0; row < rows; ++row) {
    int& from = into.rowFrom[static_cast<size_t>(row)];
    const uint8_t* memory = memoryRow(row);
    from = -1;
    if (!kept) continue;
    if (SameMemory(memory, builtRow(row), rowBytes)) {
      from = row;
      ++unchanged;
      continue;
    }
    const int guess = row + shift;
    if (shift != 0 && guess >= 0 && guess < rows && SameMemory(memory, builtRow(guess), rowBytes))
      from = guess;
    for (int k = 0; k < rows && from < 0; ++k)
      if (k != row && SameMemory(memory, builtRow(k), rowBytes)) from = k;
    if (from < 0) continue;
    shift = from - row;
    (shift > 0 ? up : down) += 1;
  }
  if (unchanged == rows) return PlaceCursor(pc, into);
  // Without a blink bit anywhere (the rule), moves carry none.
  const bool anyBlinks = into.blinkRows != 0 || rows > 64;
  // One way only: the rarer moves are built anew.
  const int way = up >= down ? 1 : -1;
  for (int k = 0; k < rows; ++k) {
    const int row = way > 0 ? k : rows - 1 - k;
    int& from = into.rowFrom[static_cast<size_t>(row)];
    if (from < 0 || from == row) continue;
    if ((from - row) * way < 0) {
      from = -1;
      continue;
    }
    // Memory that differs only in blink bits makes the same cells.
    const bool same = anyBlinks && (blinks.At(row) || blinks.At(from)) &&
                      std::memcmp(&into.cells[static_cast<size_t>(row * columns)],
                                  &into.cells[static_cast<size_t>(from * columns)], cellBytes) == 0;
    std::memcpy(builtRow(row), builtRow(from), rowBytes);
    std::memcpy(&into.cells[static_cast<size_t>(row * columns)],
                &into.cells[static_cast<size_t>(from * columns)], cellBytes);
    if (anyBlinks) blinks.Set(row, blinks.At(from));
    if (same) from = row;
  }
  // A row built anew in place is built where its memory changed; where the
  // frame is new, whole.
  for (int row = 0; row < rows; ++row) {
    int& from = into.rowFrom[static_cast<size_t>(row)];
    if (from >= 0) continue;
    const uint8_t* memory = memoryRow(row);
    int first = 0, end = columns;
    if (kept) Differing(memory, builtRow(row), columns, first, end);
    std::memcpy(builtRow(row) + 2 * first, memory + 2 * first, 2 * static_cast<size_t>(end - first));
    const Built built = BuildRow(into.byAttr, memory, &into.cells[static_cast<size_t>(row * columns)],
                                 first, end);
    // Outside what changed, the row's blink bits are the ones it had.
    blinks.Set(row, built.blinks || (kept && blinks.At(row) && Blinks(memory, columns)));
    into.changedFrom[static_cast<size_t>(row)] = first;
    into.changedTo[static_cast<size_t>(row)] = end;
    if (sameSize && !built.changed) from = row;
  }
  PlaceCursor(pc, into);
}

Frame MakeFrame(const Pc& pc) {
  Frame frame;
  MakeFrame(pc, frame);
  return frame;
}

}  // namespace qm
