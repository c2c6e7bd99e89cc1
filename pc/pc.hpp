// The one emulated PC: video memory and its BIOS services, the DAC, the
// keyboard queue, the timer, the heap and the run-time's end-of-program
// sequence (exit-handler slot, error report, exit code). The console layer
// is its only user; the host gives it time, keys and presentation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/dac.hpp"
#include "pc/heap.hpp"
#include "pc/host.hpp"
#include "pc/keyboard.hpp"
#include "pc/video.hpp"

namespace qm {

using ExitProc = void (*)();

struct PcConfig {
  uint16_t startupMode = 3;    // the mode the machine is in when the program starts
  uint8_t startupAttr = 0x07;  // the attribute under the cursor then
  int tallRows = 50;           // rows of the 8x8 font: 50 on VGA, 43 on EGA
  size_t heapBudget = Heap::DefaultBudget;
};

class Pc {
 public:
  Pc(Host& host, const PcConfig& config);
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  Host& host;
  Video video;
  Dac dac;
  Keyboard keyboard;
  Heap heap;

  // The run-time's text attribute: what console writes and clears use.
  uint8_t textAttr = 0x07;

  // BIOS video service 00h: mode set (standard palette, blank screen).
  void SetVideoMode(uint16_t mode);
  // Set once any mode set has happened since power-on.
  bool VideoTaken() const { return videoTaken_; }

  void WaitMs(uint32_t ms);
  // Blocks until a code is queued or a break is pending.
  void WaitForInput();
  // A pending Ctrl-Break from the keyboard or from outside; clears it. Asked
  // at every console write, so the usual answer costs no call.
  bool TakeBreak() { return BreakMayBePending() && TakeAnyBreak(); }
  // False only when TakeBreak would say no, and it cost no call to know.
  bool BreakMayBePending() const {
    return keyboard.BreakPending() || host.SignalBreakMayBePending();
  }

  // Heap with the run-time's failure: error 203 instead of an empty block.
  void* AllocBlock(size_t size);
  void FreeBlock(void* block, size_t size);

  ExitProc exitHandler = nullptr;
  // Runs the exit handlers (each emptied from the slot before it is called),
  // then the error report if one is due, then hands over to the host.
  [[noreturn]] void EndProgram(int code);
  // "Runtime error N at SSSS:OOOO." after the exit handlers; exit code N.
  [[noreturn]] void RunError(int number, uint32_t address);

  // Standard output: once the program has a screen it is the console, as
  // under DOS; the text is kept too, for a host that shows it elsewhere.
  void WriteStdout(std::string_view text);
  const std::string& StdoutText() const { return stdoutText_; }

 private:
  bool TakeAnyBreak();

  int tallRows_ = 50;
  bool videoTaken_ = false;
  bool errorDue_ = false;
  int errorNumber_ = 0;
  uint32_t errorAddress_ = 0;
  std::string stdoutText_;
};

// "Runtime error 203 at 2DAB:0008." (no line end).
std::string RunErrorReport(int number, uint32_t address);

}  // namespace qm
