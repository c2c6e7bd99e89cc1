// The door's two variables, read once when the terminal host starts.
#include "terminal/tty/session_limits.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace qm {

namespace {

bool ParseSeconds(const char* text, uint32_t& seconds) {
  seconds = 0;
  if (text == nullptr) return true;
  uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > SessionSecondsMax) return false;
  }
  seconds = static_cast<uint32_t>(value);
  return true;
}

std::string BadValue(const char* name) {
  return std::string("quillmoor: ") + name + " must be a whole number of seconds, 0 to " +
         std::to_string(SessionSecondsMax) + "\n";
}

}  // namespace

SessionLimitsRead ParseSessionLimits(const char* idleSeconds, const char* maxSeconds) {
  SessionLimitsRead read;
  if (!ParseSeconds(idleSeconds, read.limits.idleSeconds))
    read.error = BadValue("QUILLMOOR_IDLE_SECONDS");
  else if (!ParseSeconds(maxSeconds, read.limits.maxSeconds))
    read.error = BadValue("QUILLMOOR_MAX_SECONDS");
  if (!read.error.empty()) read.limits = {};
  return read;
}

SessionClock StartSessionClock() {
  const SessionLimitsRead read = ParseSessionLimits(std::getenv("QUILLMOOR_IDLE_SECONDS"),
                                                    std::getenv("QUILLMOOR_MAX_SECONDS"));
  if (!read.error.empty()) {
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, read.error.data(), read.error.size());
    _exit(2);
  }
  using namespace std::chrono;
  const auto nowMs = static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  return SessionClock(read.limits, nowMs);
}

void ScreenKeys(SessionClock& clock, std::vector<KeyEvent>& events, const Keyboard& keyboard,
                uint64_t nowMs) {
  if (!events.empty() && clock.KeyArrived(nowMs)) return;
  if (!clock.Over(nowMs)) return;
  events.clear();
  if (keyboard.Empty() && !keyboard.BreakPending()) events.push_back({KeyEvent::Kind::Code, 27});
}

}  // namespace qm
