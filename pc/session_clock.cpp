// The session clock: two deadlines, one moved on by every key.
#include "pc/session_clock.hpp"

#include <algorithm>

namespace qm {

SessionClock::SessionClock(SessionLimits limits, uint64_t startMs)
    : idleMs_(uint64_t{limits.idleSeconds} * 1000) {
  if (limits.idleSeconds > 0) idleDeadline_ = startMs + idleMs_;
  if (limits.maxSeconds > 0) longestDeadline_ = startMs + uint64_t{limits.maxSeconds} * 1000;
}

bool SessionClock::KeyArrived(uint64_t nowMs) {
  if (Over(nowMs)) return false;
  if (idleDeadline_) idleDeadline_ = nowMs + idleMs_;
  return true;
}

bool SessionClock::Over(uint64_t nowMs) {
  if (overCode_ != 0) return true;
  // Both run out together: the session's length is the harder limit.
  if (longestDeadline_ && nowMs >= *longestDeadline_)
    overCode_ = LongestSessionExitCode;
  else if (idleDeadline_ && nowMs >= *idleDeadline_)
    overCode_ = IdleExitCode;
  return overCode_ != 0;
}

std::optional<uint64_t> SessionClock::NextDeadlineMs() const {
  if (overCode_ != 0) return std::nullopt;
  if (idleDeadline_ && longestDeadline_) return std::min(*idleDeadline_, *longestDeadline_);
  return idleDeadline_ ? idleDeadline_ : longestDeadline_;
}

int SessionClock::ExitCode(int code) const {
  return code == 0 && overCode_ != 0 ? overCode_ : code;
}

}  // namespace qm
