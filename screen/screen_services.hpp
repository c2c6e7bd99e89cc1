// The program's own screen helpers over the console layer: number and
// padded texts for fields, positioned writes, the hardware cursor's shape,
// the row-by-row screen wipe and the palette fades to and from black.
#pragma once

#include <array>
#include <cstdint>

#include "pc/dac.hpp"
#include "screen/screen_image.hpp"
#include "screen/short_text.hpp"

namespace qm {

// The palette the last FadeOut read, DAC entries 0-63; all zero at start.
extern std::array<DacEntry, 64> SavedPalette;

constexpr uint8_t PadRight = 1;
constexpr uint8_t PadLeft = 2;
constexpr uint8_t WipeUp = 1;    // the image rises from the bottom edge
constexpr uint8_t WipeDown = 2;  // the image comes down from the top edge

// Decimal digits right-aligned in width by spaces; never cut.
Text NumberText(int32_t value, uint8_t width);
// Mode 1 fills on the right, mode 2 on the left, to width; never cuts.
Text PadText(Text text, char fill, uint8_t width, uint8_t mode);

// BIOS service 02h, page 0, with column - 1 and row - 1 cut to 8 bits.
void BiosGotoXY(int16_t column, int16_t row);
void WriteAt(int16_t column, int16_t row, Text text);

void HideCursor();
void ShowCursor();

// 26 steps of one more row each, waiting between them; see the .cpp.
void WipeScreen(const ScreenImage& image, uint8_t direction, uint8_t speed);

void ReadDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
void WriteDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Entries 0-63 := SavedPalette scaled by level / 63 (level 0-63).
void SetBrightness(uint8_t level);
void FadeIn(uint16_t stepMs);
void FadeOut(uint16_t stepMs);

}  // namespace qm
