// The run-time's end of program follows the DOS run-time: the exit handlers
// first, each taken out of the slot before it runs, then the error report,
// then the exit code.
#include "pc/pc.hpp"

#include <cstdio>
#include <cstdlib>

#include "pc/host.hpp"

namespace qm {

Pc::Pc(Host& h, const PcConfig& config) : host(h), heap(config.heapBudget) {
  video.SetMode(config.startupMode, config.tallRows);
  tallRows_ = config.tallRows;
  dac.LoadTextPalette();
  // The screen the program finds is blank in the start-up attribute.
  for (int row = 0; row < video.Rows(); ++row)
    video.BlankCells(row, 0, video.Columns() - 1, config.startupAttr);
}

void Pc::SetVideoMode(uint16_t mode) {
  video.SetMode(mode, tallRows_);
  dac.LoadTextPalette();
  videoTaken_ = true;
  host.VideoModeSet(*this);
}

void Pc::WaitMs(uint32_t ms) {
  host.Wait(*this, ms);
}

void Pc::WaitForInput() {
  while (keyboard.Empty() && !keyboard.BreakPending()) {
    if (host.TakeSignalBreak()) {
      keyboard.RequestBreak();
      break;
    }
    host.WaitForInput(*this);
  }
}

bool Pc::TakeAnyBreak() {
  const bool fromOutside = host.TakeSignalBreak();
  return keyboard.TakeBreak() || fromOutside;
}

void* Pc::AllocBlock(size_t size) {
  void* block = heap.Alloc(size);
  if (block == nullptr) RunError(203, heap.TopAddress());
  return block;
}

void Pc::FreeBlock(void* block, size_t size) {
  heap.Free(block, size);
}

void Pc::EndProgram(int code) {
  while (exitHandler != nullptr) {
    ExitProc handler = exitHandler;
    exitHandler = nullptr;
    handler();
  }
  if (errorDue_) {
    errorDue_ = false;
    WriteStdout(RunErrorReport(errorNumber_, errorAddress_) + "\r\n");
    code = errorNumber_;
  }
  host.Exit(*this, code);
  std::abort();  // a host's Exit never returns
}

void Pc::RunError(int number, uint32_t address) {
  errorDue_ = true;
  errorNumber_ = number;
  errorAddress_ = address;
  EndProgram(number);
}

void Pc::WriteStdout(std::string_view text) {
  stdoutText_.append(text);
  if (!videoTaken_) return;
  video.WriteText(text.data(), text.size(), textAttr);
}

std::string RunErrorReport(int number, uint32_t address) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Runtime error %d at %04X:%04X.", number,
                static_cast<unsigned>(address >> 16), static_cast<unsigned>(address & 0xFFFF));
  return buffer;
}

}  // namespace qm
