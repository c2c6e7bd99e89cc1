// The test host: scripted keys, a virtual clock that only WaitMs advances,
// and a record of every screen the program presented (at each wait and each
// key read) with its palette, cursor and time.
//
// With session limits set, a pause in the script is the user sitting still:
// the virtual clock runs through it, or to the limit, after which every key
// read gets Esc, as on the terminal host.
//
// In-process use ends by exceptions: Exit throws ProgramEnded, and a key read
// with the script used up throws ScriptEnded. A test that needs a real
// process end sets onExit (the whole-program runner does).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "pc/dac.hpp"
#include "pc/host.hpp"
#include "pc/session_clock.hpp"

namespace qm {

struct PresentedFrame {
  uint64_t timeMs = 0;
  uint16_t mode = 3;
  int columns = 80;
  int rows = 25;
  std::vector<uint8_t> screen;  // rows x 160 bytes of video memory
  std::array<DacEntry, 64> palette{};
  uint8_t cursorColumn = 0;
  uint8_t cursorRow = 0;
  uint8_t cursorStart = 0;
  uint8_t cursorEnd = 0;
  bool atKeyRead = false;
  size_t heapInUse = 0;
  size_t heapBlocks = 0;
};

class TestHost : public Host {
 public:
  struct ProgramEnded {
    int code;
  };
  struct ScriptEnded {};

  // Script steps are taken one per key read, in order.
  void AddKeys(std::string_view chars);
  void AddCode(uint8_t code);
  void AddExtended(uint8_t scanCode);
  void AddBreak();
  // The user does nothing for ms at the next key read.
  void AddPause(uint32_t ms);
  // Limits counted from the virtual clock's time now.
  void SetSessionLimits(SessionLimits limits) { session_ = SessionClock(limits, nowMs_); }
  // A Ctrl-Break that arrives when the virtual clock reaches timeMs.
  void BreakAt(uint64_t timeMs) { breakAtMs_ = timeMs; }
  size_t StepsLeft() const { return script_.size(); }

  uint64_t NowMs() const { return nowMs_; }
  const std::vector<PresentedFrame>& Frames() const { return frames_; }
  int ModeSets() const { return modeSets_; }
  bool recordFrames = true;
  // Long scripted runs keep only the screens shown at key reads (and the end).
  bool recordKeyReadsOnly = false;

  std::function<void(Pc&, int)> onExit;

  void Wait(Pc& pc, uint32_t ms) override;
  void WaitForInput(Pc& pc) override;
  void VideoModeSet(Pc& pc) override;
  bool TakeSignalBreak() override;
  [[noreturn]] void Exit(Pc& pc, int code) override;

  static PresentedFrame Capture(const Pc& pc, uint64_t timeMs);

 private:
  struct Step {
    bool isBreak;
    uint8_t code;
    uint32_t pauseMs = 0;
  };
  void Record(const Pc& pc, bool atKeyRead);

  std::deque<Step> script_;
  std::vector<PresentedFrame> frames_;
  uint64_t nowMs_ = 0;
  uint64_t breakAtMs_ = UINT64_MAX;
  int modeSets_ = 0;
  SessionClock session_;
};

}  // namespace qm
