// The BIOS keyboard queue as the run-time sees it: DOS key codes (a
// character code, or 0 followed by a scan code) and the Ctrl-Break flag.
#pragma once

#include <cstdint>
#include <deque>

namespace qm {

class Keyboard {
 public:
  void Push(uint8_t code) { queue_.push_back(code); }
  void PushExtended(uint8_t scanCode) {
    queue_.push_back(0);
    queue_.push_back(scanCode);
  }
  bool Empty() const { return queue_.empty(); }
  uint8_t Pop() {
    const uint8_t code = queue_.front();
    queue_.pop_front();
    return code;
  }

  void RequestBreak() { breakPending_ = true; }
  bool BreakPending() const { return breakPending_; }
  bool TakeBreak() {
    const bool pending = breakPending_;
    breakPending_ = false;
    return pending;
  }

 private:
  std::deque<uint8_t> queue_;
  bool breakPending_ = false;
};

}  // namespace qm
