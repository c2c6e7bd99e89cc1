// A session's two limits on a host's clock, in milliseconds: the longest a
// reader may go without a key (idle) and the longest a session may last.
// They are the ssh door's; a host without limits has a clock that never
// runs out. Once one runs out the session is over: the user's keys count no
// more and the host gives the program Esc at every key read until it ends,
// so it leaves as Esc leaves (the viewer back to the menu, the menu through
// the fade and the credits), and the exit code becomes the limit's own.
#pragma once

#include <cstdint>
#include <optional>

namespace qm {

struct SessionLimits {
  uint32_t idleSeconds = 0;  // 0: none
  uint32_t maxSeconds = 0;   // 0: none
};

// The exit codes of a session a limit ended, in place of 0 (leaving from the
// menu); an end of any other kind keeps its own code.
inline constexpr int IdleExitCode = 3;
inline constexpr int LongestSessionExitCode = 4;

class SessionClock {
 public:
  SessionClock() = default;
  SessionClock(SessionLimits limits, uint64_t startMs);

  // A key from the user at nowMs: true when it counts (the idle time starts
  // again), false when the session is over and the key is to be dropped.
  bool KeyArrived(uint64_t nowMs);
  // Whether the session is over by nowMs; once over, always over.
  bool Over(uint64_t nowMs);
  // When the host must look again: the nearer limit; none without limits
  // or once the session is over.
  std::optional<uint64_t> NextDeadlineMs() const;
  // A clock with neither limit: never over, and keys change nothing.
  bool Unlimited() const { return !idleDeadline_ && !longestDeadline_; }
  // The exit code for a program that ended with code.
  int ExitCode(int code) const;

 private:
  std::optional<uint64_t> idleDeadline_;
  std::optional<uint64_t> longestDeadline_;
  uint64_t idleMs_ = 0;
  int overCode_ = 0;  // the limit's exit code once over, else 0
};

}  // namespace qm
