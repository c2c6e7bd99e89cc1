// The BIOS keyboard queue as the run-time sees it: DOS key codes (a
// character code, or 0 followed by a scan code) and the Ctrl-Break flag.
// Like the BIOS's 32-byte ring it holds 15 keystrokes, an extended key
// being one; a key that finds it full is dropped, as the PC dropped it
// (with a beep no terminal needs).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qm {

// One key as a host hands it to the PC, whatever it was read from (a
// terminal's bytes, a browser's KeyboardEvent). Code: one DOS character
// code. Extended: DOS gives 0 then `code`, the scan code. Break: Ctrl-C,
// which the run-time also sees as a break.
struct KeyEvent {
  enum class Kind : uint8_t { Code, Extended, Break };
  Kind kind;
  uint8_t code;
  bool operator==(const KeyEvent&) const = default;
};

class Keyboard {
 public:
  static constexpr size_t Capacity = 15;

  // A host's key, queued (false when it was dropped) or a break asked for.
  bool Take(const KeyEvent& key) {
    switch (key.kind) {
      case KeyEvent::Kind::Code:
        return Push(key.code);
      case KeyEvent::Kind::Extended:
        return PushExtended(key.code);
      case KeyEvent::Kind::Break:
        RequestBreak();
        return true;
    }
    return false;
  }
  // Each is false when the key was dropped.
  bool Push(uint8_t code) { return Add({code, false}); }
  bool PushExtended(uint8_t scanCode) { return Add({scanCode, true}); }
  bool Empty() const { return count_ == 0 && !scanPending_; }
  size_t Keystrokes() const { return count_; }
  // An extended key reads as 0, then its scan code.
  uint8_t Pop() {
    if (scanPending_) {
      scanPending_ = false;
      return pendingScan_;
    }
    const Keystroke key = ring_[head_];
    head_ = (head_ + 1) % Capacity;
    --count_;
    if (!key.extended) return key.code;
    scanPending_ = true;
    pendingScan_ = key.code;
    return 0;
  }

  void RequestBreak() { breakPending_ = true; }
  bool BreakPending() const { return breakPending_; }
  bool TakeBreak() {
    const bool pending = breakPending_;
    breakPending_ = false;
    return pending;
  }

 private:
  struct Keystroke {
    uint8_t code = 0;
    bool extended = false;
  };

  bool Add(Keystroke key) {
    if (count_ == Capacity) return false;
    ring_[(head_ + count_) % Capacity] = key;
    ++count_;
    return true;
  }

  std::array<Keystroke, Capacity> ring_{};
  size_t head_ = 0;
  size_t count_ = 0;
  bool scanPending_ = false;  // the second half of an extended key taken
  uint8_t pendingScan_ = 0;
  bool breakPending_ = false;
};

}  // namespace qm
