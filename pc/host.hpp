// What the emulated PC needs from the world around it: time, keys, a place
// to show the screen, and a way to end the process. The terminal host and
// the test host are the two implementations.
#pragma once

#include <csignal>
#include <cstdint>

namespace qm {

class Pc;

class Host {
 public:
  virtual ~Host() = default;

  // A busy wait of about ms milliseconds. The host may show the screen as it
  // stands now; ms == 0 returns at once (after a possible presentation).
  virtual void Wait(Pc& pc, uint32_t ms) = 0;

  // Blocks until the keyboard queue holds a code or a break is pending. The
  // screen as it stands is shown first.
  virtual void WaitForInput(Pc& pc) = 0;

  // Every BIOS mode set. The first one is when a terminal host takes the
  // terminal over; before it nothing of the emulated screen is shown.
  virtual void VideoModeSet(Pc& pc) = 0;

  // A break that arrived from outside (a signal) since the last call.
  virtual bool TakeSignalBreak() { return false; }
  // False only when TakeSignalBreak would say no: a host that keeps its
  // signal's break in a flag names it, and the flag is looked at without a
  // call; any other host is asked every time.
  bool SignalBreakMayBePending() const { return breakFlag_ == nullptr || *breakFlag_ != 0; }

  // Ends the process with code after the exit handlers have run: the final
  // screen and standard output are handed over, the terminal is restored.
  [[noreturn]] virtual void Exit(Pc& pc, int code) = 0;

 protected:
  // The flag a signal handler sets for a break, nonzero until
  // TakeSignalBreak takes it; set once, before the program runs.
  void KeepsSignalBreakIn(const volatile std::sig_atomic_t* flag) { breakFlag_ = flag; }

 private:
  const volatile std::sig_atomic_t* breakFlag_ = nullptr;
};

}  // namespace qm
