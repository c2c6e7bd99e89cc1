// The reader's own screens for the frame encoder's figures and tests:
// article 3 opened from the menu, read 40 lines down and 20 pages on, as the
// test host records them; and a recorded screen as MakeFrame builds it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "pc/dac.hpp"
#include "pc/frame.hpp"
#include "pc/pc.hpp"
#include "tests/support/run_program.hpp"

namespace qm::testing {

inline constexpr int ReadingDowns = 40;
inline constexpr int ReadingPageDowns = 20;

// A recorded screen into pc's video memory, DAC and cursor. A DAC entry is
// written only where it changes (the program writes none as it reads on),
// so that the DAC's stamp moves with its colours alone.
inline void LoadScreen(Pc& pc, const PresentedFrame& shown) {
  std::copy(shown.screen.begin(), shown.screen.end(), pc.video.memory.begin());
  for (size_t entry = 0; entry < shown.palette.size(); ++entry)
    if (!(pc.dac.Entry(static_cast<int>(entry)) == shown.palette[entry]))
      pc.dac.SetEntry(static_cast<int>(entry), shown.palette[entry]);
  pc.video.SetCursorPosition(shown.cursorColumn, shown.cursorRow);
  pc.video.cursorStart = shown.cursorStart;
  pc.video.cursorEnd = shown.cursorEnd;
}

// The frame MakeFrame builds of a recorded screen.
inline Frame FrameOfPresented(const PresentedFrame& shown) {
  Frame frame;
  frame.columns = shown.columns;
  frame.rows = shown.rows;
  frame.cells.resize(static_cast<size_t>(frame.columns * frame.rows));
  for (int c = 0; c < 16; ++c) {
    const DacEntry& e = shown.palette[ColourToDacEntry[static_cast<size_t>(c)]];
    frame.colours[static_cast<size_t>(c)] = {DacToRgb(e.red), DacToRgb(e.green), DacToRgb(e.blue)};
  }
  for (int row = 0; row < frame.rows; ++row)
    for (int column = 0; column < frame.columns; ++column) {
      const size_t at = static_cast<size_t>(row) * 160 + static_cast<size_t>(column) * 2;
      const uint8_t attr = shown.screen[at + 1];
      const auto fore = static_cast<uint8_t>(attr & 0x0F),
                 back = static_cast<uint8_t>(attr >> 4 & 7);
      frame.At(column, row) = {shown.screen[at], frame.colours[fore], frame.colours[back], fore,
                               back};
    }
  frame.cursorColumn = shown.cursorColumn;
  frame.cursorRow = shown.cursorRow;
  frame.cursorVisible = (shown.cursorStart & 0x20) == 0 && frame.cursorColumn < frame.columns &&
                        frame.cursorRow < frame.rows;
  return frame;
}

struct ReadingScreens {
  std::vector<PresentedFrame> start;      // from the mode set to the settled menu
  PresentedFrame article;                 // article 3 at its first line
  std::vector<PresentedFrame> downs;      // after each Down
  std::vector<PresentedFrame> pageDowns;  // after each PgDn, from the last Down on
};

// One run of the reader on the test host; empty on a run that went wrong.
inline ReadingScreens ReadingRun() {
  std::vector<std::string> arguments = {"--ext", "80", "--ext", "80", "--key", "13"};
  for (int i = 0; i < ReadingDowns; ++i) arguments.insert(arguments.end(), {"--ext", "80"});
  for (int i = 0; i < ReadingPageDowns; ++i) arguments.insert(arguments.end(), {"--ext", "81"});
  arguments.insert(arguments.end(), {"--key", "27", "--key", "27", "--key", "27"});
  const RunRecord run = RunProgram(arguments);
  // The viewer reads twice a key: a screen like the one before is no key's.
  std::vector<const PresentedFrame*> reads;
  for (const PresentedFrame* read : run.KeyReads())
    if (reads.empty() || read->screen != reads.back()->screen) reads.push_back(read);
  const auto article = std::find_if(reads.begin(), reads.end(), [](const PresentedFrame* read) {
    return RunRecord::RowText(*read, 25).find("current line") != std::string::npos;
  });
  ReadingScreens screens;
  if (reads.end() - article < 1 + ReadingDowns + ReadingPageDowns) return screens;
  for (const PresentedFrame& frame : run.frames) {
    screens.start.push_back(frame);
    if (&frame == reads[0]) break;
  }
  screens.article = **article;
  for (auto read = article + 1; read != article + 1 + ReadingDowns + ReadingPageDowns; ++read)
    (read - article <= ReadingDowns ? screens.downs : screens.pageDowns).push_back(**read);
  return screens;
}

}  // namespace qm::testing
