#include "pc/frame.hpp"

#include <algorithm>
#include <array>
#include <bit>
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

// A print of a row of memory: four of its words, a quarter of the row
// apart, mixed. Rows alike have the same print, and rows of a text that
// differ nearly always differ in it; a row too short to sample has none.
uint64_t PrintOf(const uint8_t* memory, size_t rowBytes) {
  if (rowBytes < 32) return 0;
  const size_t quarter = rowBytes / 4;
  uint64_t words[4];
  for (size_t i = 0; i < 4; ++i) std::memcpy(&words[i], memory + i * quarter, sizeof words[i]);
  return words[0] ^ std::rotl(words[1], 17) ^ std::rotl(words[2], 29) ^ std::rotl(words[3], 43);
}

// Of 256 kinds, the kind of a print.
uint8_t KindOf(uint64_t print) {
  return static_cast<uint8_t>((print * 0x9E3779B97F4A7C15u) >> 56);
}

// The most rows a mode can have: the memory window holds no more.
constexpr int MostRows = 256;
static_assert(Video::WindowSize / Video::RowBytes < MostRows, "rows of a kind fit a byte");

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
// cell is a copy. A row the video memory now holds elsewhere takes the run
// of cells that row had: rows move by their index, not by a copy, unless
// two rows come from one run (rows alike). The account is taken before
// anything moves; moves go one way a frame, and rows built anew come last.
void MakeFrame(const Pc& pc, Frame& into) {
  // The DAC as it was for the last frame gives the colours that frame has.
  std::array<Rgb, 16> colours = into.colours;
  bool sameColours = true;
  if (into.dacStamp == 0 || into.dacStamp != pc.dac.Stamp()) {
    for (int c = 0; c < 16; ++c) colours[static_cast<size_t>(c)] = ColourOf(pc, c);
    sameColours = colours == into.colours;
  }
  into.dacStamp = pc.dac.Stamp();
  const int columns = pc.video.Columns(), rows = pc.video.Rows();
  const size_t rowBytes = static_cast<size_t>(columns) * 2;
  const auto rowCount = static_cast<size_t>(rows);
  const size_t cellCount = static_cast<size_t>(columns) * rowCount;
  const bool sameSize = into.columns == columns && into.rows == rows &&
                        into.builtFrom.size() == rowBytes * rowCount &&
                        into.cells.size() == cellCount && into.rowFrom.size() == rowCount &&
                        into.rowAt.size() == rowCount && into.builtPrint.size() == rowCount;
  const bool kept = sameSize && sameColours;
  if (!sameColours) into.byAttrKnown = false;
  into.previousSerial = sameSize ? into.serial : 0;
  into.serial = NextSerial();
  into.columns = columns;
  into.rows = rows;
  into.colours = colours;
  into.cells.resize(cellCount);
  into.builtFrom.resize(rowBytes * rowCount);
  into.builtPrint.resize(rowCount);
  into.rowFrom.resize(rowCount);
  into.changedFrom.resize(rowCount);
  into.changedTo.resize(rowCount);
  if (!sameSize) {
    into.rowAt.resize(rowCount);
    for (int row = 0; row < rows; ++row) into.rowAt[static_cast<size_t>(row)] = row;
  }
  if (!kept) into.printKinds = {};
  if (!into.byAttrKnown) {
    ResolveAttributes(colours, into.byAttr);
    into.byAttrKnown = true;
  }
  const auto memoryRow = [&](int row) { return &pc.video.memory[Video::Offset(0, row)]; };
  const auto builtRun = [&](int run) {
    return &into.builtFrom[rowBytes * static_cast<size_t>(run)];
  };
  const auto runCells = [&](int run) { return &into.cells[static_cast<size_t>(run * columns)]; };
  const size_t cellBytes = static_cast<size_t>(columns) * sizeof(Cell);
  int* const at = into.rowAt.data();
  uint64_t* const prints = into.builtPrint.data();
  int* const rowFrom = into.rowFrom.data();
  // The runs some row keeps, as they are known.
  std::array<bool, MostRows> taken{};
  // The rows moved and the rows built anew, each in turn; and the rows that
  // need a run no row keeps: a second row from one run, or a row built anew
  // whose run another row took. Each of those is given a copy.
  std::array<int, MostRows> moved, anew, needing;
  int movedCount = 0, anewCount = 0, needCount = 0;
  // Where each row's memory was before: where it was, where the last row
  // moved suggests, or the first row it was. The prints the runs hold once
  // the frame is built are the rows' prints now.
  std::array<uint8_t, 256> kindsNow{};
  int up = 0, down = 0, shift = 0;
  for (int row = 0; row < rows; ++row) {
    int& from = rowFrom[row];
    from = -1;
    if (!kept) {
      anew[static_cast<size_t>(anewCount++)] = row;
      continue;
    }
    const uint8_t* memory = memoryRow(row);
    const uint64_t print = PrintOf(memory, rowBytes);
    const uint8_t kind = KindOf(print);
    ++kindsNow[kind];
    const auto held = [&](int k) {
      const int run = at[k];
      return prints[run] == print && std::memcmp(memory, builtRun(run), rowBytes) == 0;
    };
    if (held(row)) {
      from = row;
      taken[static_cast<size_t>(at[row])] = true;
      continue;
    }
    int was = row + shift;
    if (shift == 0 || was < 0 || was >= rows || !held(was)) {
      // Another run of this kind than the row's own, or none to search.
      const bool others = into.printKinds[kind] > (KindOf(prints[at[row]]) == kind ? 1 : 0);
      for (was = others ? 0 : rows; was < rows; ++was)
        if (held(was)) break;
      if (was == rows) {
        anew[static_cast<size_t>(anewCount++)] = row;
        continue;
      }
    }
    from = was;
    moved[static_cast<size_t>(movedCount++)] = row;
    shift = from - row;
    (shift > 0 ? up : down) += 1;
  }
  if (movedCount + anewCount == 0) return PlaceCursor(pc, into);
  if (kept) into.printKinds = kindsNow;
  // One way only: the rarer moves are built anew. A row takes the run of
  // its source as the table was; memory that differs only in blink bits
  // makes the same cells, and without a blink bit anywhere (the rule),
  // moves carry none.
  const int way = up >= down ? 1 : -1;
  std::array<int, MostRows> wasAt;
  std::copy_n(at, rows, wasAt.begin());
  uint64_t blinksWere = into.blinkRows;
  const RowMarks blinked{blinksWere};
  RowMarks blinks{into.blinkRows};
  const bool anyBlinks = blinksWere != 0 || rows > 64;
  for (int n = 0; n < movedCount; ++n) {
    const int row = moved[static_cast<size_t>(n)];
    int& from = rowFrom[row];
    if ((from - row) * way < 0) {
      from = -1;
      anew[static_cast<size_t>(anewCount++)] = row;
      continue;
    }
    const int run = wasAt[static_cast<size_t>(from)];
    at[row] = run;
    bool& mine = taken[static_cast<size_t>(run)];
    if (mine) needing[static_cast<size_t>(needCount++)] = row;
    mine = true;
    if (!anyBlinks) continue;
    blinks.Set(row, blinked.At(from));
    if ((blinked.At(row) || blinked.At(from)) &&
        std::memcmp(runCells(wasAt[static_cast<size_t>(row)]), runCells(run), cellBytes) == 0)
      from = row;
  }
  // A row built anew is built where its memory changed; where the frame is
  // new, whole. In its own run where no row took that: a run no row keeps
  // is no row's source, so these builds and the copies below write no run
  // another row reads.
  const auto build = [&](int row) {
    const uint8_t* memory = memoryRow(row);
    const int run = at[row];
    int first = 0, end = columns;
    if (kept) Differing(memory, builtRun(run), columns, first, end);
    std::memcpy(builtRun(run) + 2 * first, memory + 2 * first,
                2 * static_cast<size_t>(end - first));
    prints[run] = PrintOf(memory, rowBytes);
    if (!kept) ++into.printKinds[KindOf(prints[run])];
    const Built built = BuildRow(into.byAttr, memory, runCells(run), first, end);
    // Outside what changed, the row's blink bits are the ones it had.
    blinks.Set(row, built.blinks || (kept && blinked.At(row) && Blinks(memory, columns)));
    into.changedFrom[static_cast<size_t>(row)] = first;
    into.changedTo[static_cast<size_t>(row)] = end;
    if (sameSize && !built.changed) rowFrom[row] = row;
  };
  for (int n = 0; n < anewCount; ++n) {
    const int row = anew[static_cast<size_t>(n)];
    bool& mine = taken[static_cast<size_t>(at[row])];
    if (mine) {
      needing[static_cast<size_t>(needCount++)] = row;
      continue;
    }
    mine = true;
    build(row);
  }
  for (int n = 0, free = 0; n < needCount; ++n) {
    const int row = needing[static_cast<size_t>(n)];
    while (taken[static_cast<size_t>(free)]) ++free;
    taken[static_cast<size_t>(free)] = true;
    std::memcpy(runCells(free), runCells(at[row]), cellBytes);
    std::memcpy(builtRun(free), builtRun(at[row]), rowBytes);
    prints[free] = prints[at[row]];
    at[row] = free;
    if (rowFrom[row] < 0) build(row);
  }
  PlaceCursor(pc, into);
}

Frame MakeFrame(const Pc& pc) {
  Frame frame;
  MakeFrame(pc, frame);
  return frame;
}

}  // namespace qm
