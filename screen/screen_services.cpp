// Screen helpers. The wipe writes straight into video memory without waiting
// for the retrace; the fades reach the DAC only through its ports.
#include "screen/screen_services.hpp"

#include <cstring>

#include "screen/console.hpp"

namespace qm {

// The full-brightness colours that SetBrightness scales. FadeOut fills them from the DAC; until
// something does, they are zero and FadeIn would write black.
std::array<DacEntry, 64> SavedPalette{};

// Drawn on every key: the digits are made here, from the right, not by a
// formatter. The magnitude as unsigned holds the least int32_t too.
Text NumberText(int32_t value, uint8_t width) {
  // Room for the longest case, a sign and ten digits: -2147483648.
  char digits[11];
  size_t first = sizeof digits;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The test comes last so that 0 still gives one digit.
  do {
    digits[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[--first] = '-';
  const size_t count = sizeof digits - first;
  // width is a minimum: -42 in width 5 gets two leading spaces, while a longer number is kept
  // whole.
  const size_t fill = width > count ? width - count : 0;
  Text text;
  std::memset(text.chars, ' ', fill);
  std::memcpy(text.chars + fill, digits + first, count);
  text.length = static_cast<uint8_t>(fill + count);
  return text;
}

Text PadText(Text text, char fill, uint8_t width, uint8_t mode) {
  if (mode != PadRight && mode != PadLeft) return text;
  while (text.length < width) {
    if (mode == PadRight) {
      text.chars[text.length] = fill;
    } else {
      // Moves from the end down, so that each character is copied before its place is overwritten.
      for (size_t i = text.length; i > 0; --i) text.chars[i] = text.chars[i - 1];
      text.chars[0] = fill;
    }
    ++text.length;
  }
  return text;
}

void BiosGotoXY(int16_t column, int16_t row) {
  // Turns 1-based into 0-based. The cast wraps, so column 0 becomes 255, off the grid.
  ThePc().video.SetCursorPosition(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1));
}

void WriteAt(int16_t column, int16_t row, Text text) {
  BiosGotoXY(column, row);
  ConsoleWrite(text);
}

namespace {
void SetCursorHidden(bool hidden) {
  Video& video = ThePc().video;
  // Only bit 5 changes, so the start line survives hiding and showing.
  video.cursorStart =
      static_cast<uint8_t>(hidden ? (video.cursorStart | 0x20) : (video.cursorStart & ~0x20));
}
}  // namespace

void HideCursor() {
  SetCursorHidden(true);
}
void ShowCursor() {
  SetCursorHidden(false);
}

void WipeScreen(const ScreenImage& image, uint8_t direction, uint8_t speed) {
  if (direction != WipeUp && direction != WipeDown) return;
  uint8_t* screen = TextBuffer();
  // Step k shows k rows of the image, and step 0 copies nothing but still waits. Going up, the
  // image's top rows land at the bottom of the screen: k = 3 copies 480 bytes to offset 3520.
  // Going down, its last rows land at the top. Either way the wait shrinks by 1 ms a step.
  for (int k = 0; k <= 25; ++k) {
    const size_t n = 160 * static_cast<size_t>(k);
    int wait;
    if (direction == WipeUp) {
      CopyBytes(image.data(), screen + (ScreenImageSize - n), n);
      wait = speed + 25 - k;
    } else {
      CopyBytes(image.data() + (ScreenImageSize - n), screen, n);
      // A speed below 25 would go negative here; such a step waits nothing.
      wait = speed - k;
    }
    WaitMs(static_cast<uint16_t>(wait > 0 ? wait : 0));
  }
}

void ReadDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  Dac& dac = ThePc().dac;
  // The index goes first; the data port then steps through red, green and blue, so the order of
  // the reads matters.
  dac.WritePort(DacReadIndexPort, index);
  red = dac.ReadPort(DacDataPort);
  green = dac.ReadPort(DacDataPort);
  blue = dac.ReadPort(DacDataPort);
}

void WriteDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  Dac& dac = ThePc().dac;
  dac.WritePort(DacWriteIndexPort, index);
  dac.WritePort(DacDataPort, red);
  dac.WritePort(DacDataPort, green);
  dac.WritePort(DacDataPort, blue);
}

void SetBrightness(uint8_t level) {
  auto scale = [level](uint8_t component) {
    // Level 63 gives the component back unchanged; level 32 turns 42 into 1344 / 63 = 21. Scaling
    // starts from SavedPalette each time, not from the DAC, so rounding does not build up over a
    // fade.
    return static_cast<uint8_t>(static_cast<uint16_t>(level * component) / 63);
  };
  for (int i = 0; i < 64; ++i) {
    const DacEntry& e = SavedPalette[i];
    WriteDacEntry(static_cast<uint8_t>(i), scale(e.red), scale(e.green), scale(e.blue));
  }
}

void FadeIn(uint16_t stepMs) {
  // Takes 64 steps, the first of them black, so a stepMs of 10 waits 640 ms in all.
  for (int level = 0; level <= 63; ++level) {
    SetBrightness(static_cast<uint8_t>(level));
    WaitMs(stepMs);
  }
}

void FadeOut(uint16_t stepMs) {
  // The colours must be saved before the first step changes the DAC. The fade leaves these 64
  // entries black, so a second FadeOut straight after would save black over the colours FadeIn
  // needs.
  for (int i = 0; i < 64; ++i) {
    DacEntry& e = SavedPalette[i];
    ReadDacEntry(static_cast<uint8_t>(i), e.red, e.green, e.blue);
  }
  for (int level = 63; level >= 0; --level) {
    SetBrightness(static_cast<uint8_t>(level));
    WaitMs(stepMs);
  }
}

}  // namespace qm
