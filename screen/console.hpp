// The console layer: what the program knows of the PC (text modes, colours,
// writes at the hardware cursor, keys, waits, heap, the exit-handler slot).
// Program code talks to this layer only; it talks to the one attached Pc.
//
// Coordinates here are those of the program: columns 1-80, rows 1-25.
#pragma once

#include <cassert>
#include <cstdint>
#include <string_view>

#include "pc/pc.hpp"
#include "screen/short_text.hpp"

namespace qm {

namespace console_attachment {
inline Pc* attached = nullptr;  // set by AttachConsole only
}

// The Pc that every console operation works on; attached before start-up.
// Inline: the program's helpers reach it at every write.
void AttachConsole(Pc& pc);
inline Pc& ThePc() {
  assert(console_attachment::attached != nullptr && "console used before AttachConsole");
  return *console_attachment::attached;
}

// Console start-up: a graphics mode is replaced by mode 3, StartupMode and
// StartupAttr are recorded, standard input and output go to the console.
void ConsoleStartup();

uint16_t StartupMode();
uint8_t StartupAttr();
uint8_t CurrentAttr();

// A mode number with the Font8x8 flag asks for 43/50 rows.
void SetTextMode(uint16_t mode);
void ClearScreen();
void ClearToLineEnd();
void SetForeground(uint8_t colour);
void SetBackground(uint8_t colour);

void ConsoleWrite(std::string_view text);
void ConsoleWrite(char ch);
template <size_t N>
void ConsoleWrite(const ShortText<N>& text) {
  ConsoleWrite(text.View());
}
void ConsoleWriteLine(std::string_view text = {});

// A character code, or 0 and at the next call the scan code.
uint8_t WaitKey();
void WaitMs(uint16_t ms);
void CopyBytes(const void* from, void* to, size_t count);
void* AllocBlock(size_t size);
void FreeBlock(void* block, size_t size);

ExitProc& ExitHandler();
[[noreturn]] void EndProgram(int code);

// The visible screen, at offset 0 of the colour text window.
uint8_t* TextBuffer();

}  // namespace qm
