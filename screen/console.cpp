// The console layer over the emulated PC. Ctrl-Break is acted on here, at
// the next key read or write, as the DOS run-time does.
#include "screen/console.hpp"

#include <cassert>
#include <cstring>

namespace qm {

namespace {

uint16_t startupMode = 3;
uint8_t startupAttr = 0x07;

// "^C" and a line end at the cursor, then the end with code 255.
[[noreturn]] void BreakNow() {
  Pc& pc = ThePc();
  const std::string_view text = "^C\r\n";
  pc.video.WriteText(text.data(), text.size(), pc.textAttr);
  pc.EndProgram(255);
}

void CheckBreak() {
  if (ThePc().TakeBreak()) BreakNow();
}

// The writes with a break perhaps pending: kept out of the usual path, which
// then hands straight on to video memory.
[[gnu::noinline]] void CheckedWrite(std::string_view text) {
  CheckBreak();
  Pc& pc = ThePc();
  pc.video.WriteText(text.data(), text.size(), pc.textAttr);
}

}  // namespace

void AttachConsole(Pc& pc) {
  console_attachment::attached = &pc;
}

void ConsoleStartup() {
  Pc& pc = ThePc();
  const uint8_t found = static_cast<uint8_t>(pc.video.Mode() & 0xFF);
  if (!IsTextMode(found)) pc.SetVideoMode(3);
  startupMode = pc.video.Mode();
  const uint8_t column = pc.video.cursorColumn;
  const uint8_t row = pc.video.cursorRow;
  const bool onScreen = column < pc.video.Columns() && row < pc.video.Rows();
  startupAttr = static_cast<uint8_t>((onScreen ? pc.video.AttrAt(column, row) : 0x07) & 0x7F);
  pc.textAttr = startupAttr;
}

uint16_t StartupMode() {
  return startupMode;
}
uint8_t StartupAttr() {
  return startupAttr;
}
uint8_t CurrentAttr() {
  return ThePc().textAttr;
}

void SetTextMode(uint16_t mode) {
  Pc& pc = ThePc();
  pc.SetVideoMode(mode);
  pc.textAttr = startupAttr;
  ClearScreen();
}

void ClearScreen() {
  Pc& pc = ThePc();
  for (int row = 0; row < pc.video.Rows(); ++row)
    pc.video.BlankCells(row, 0, pc.video.Columns() - 1, pc.textAttr);
  pc.video.SetCursorPosition(0, 0);
}

void ClearToLineEnd() {
  Pc& pc = ThePc();
  pc.video.BlankToRowEnd(pc.textAttr);
}

void SetForeground(uint8_t colour) {
  Pc& pc = ThePc();
  pc.textAttr = static_cast<uint8_t>((pc.textAttr & 0x70) | (colour & 0x0F));
}

void SetBackground(uint8_t colour) {
  Pc& pc = ThePc();
  pc.textAttr = static_cast<uint8_t>((pc.textAttr & 0x8F) | ((colour & 0x07) << 4));
}

void ConsoleWrite(std::string_view text) {
  Pc& pc = ThePc();
  if (pc.BreakMayBePending()) {
    CheckedWrite(text);
    return;
  }
  pc.video.WriteText(text.data(), text.size(), pc.textAttr);
}

void ConsoleWrite(char ch) {
  ConsoleWrite(std::string_view(&ch, 1));
}

void ConsoleWriteLine(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite("\r\n");
}

uint8_t WaitKey() {
  Pc& pc = ThePc();
  CheckBreak();
  pc.WaitForInput();
  CheckBreak();
  return pc.keyboard.Pop();
}

void WaitMs(uint16_t ms) {
  ThePc().WaitMs(ms);
}

void CopyBytes(const void* from, void* to, size_t count) {
  std::memmove(to, from, count);
}

void* AllocBlock(size_t size) {
  return ThePc().AllocBlock(size);
}
void FreeBlock(void* block, size_t size) {
  ThePc().FreeBlock(block, size);
}

ExitProc& ExitHandler() {
  return ThePc().exitHandler;
}
void EndProgram(int code) {
  ThePc().EndProgram(code);
}

uint8_t* TextBuffer() {
  return ThePc().video.memory.data();
}

}  // namespace qm
