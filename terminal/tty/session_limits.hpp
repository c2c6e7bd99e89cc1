// The session limits as the terminal host has them: read from the two
// variables the ssh door sets, QUILLMOOR_IDLE_SECONDS and
// QUILLMOOR_MAX_SECONDS (whole seconds; unset, empty or 0: no limit, so the
// reader alone is unchanged), and applied between the key decoder and the
// PC's keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/keyboard.hpp"
#include "pc/session_clock.hpp"

namespace qm {

// The largest value either variable takes (23 days), whose milliseconds a
// poll timeout holds.
inline constexpr uint32_t SessionSecondsMax = 2000000;

struct SessionLimitsRead {
  SessionLimits limits;
  std::string error;  // empty when both values were good
};

// The two variables' values (nullptr: unset). A value that is not a whole
// number of seconds from 0 to SessionSecondsMax, digits alone, is an error
// naming the variable.
SessionLimitsRead ParseSessionLimits(const char* idleSeconds, const char* maxSeconds);

// Reads both variables and starts the clock now (the steady clock, in ms).
// A bad value ends the process with code 2 and its message on standard
// error, before anything is sent to the terminal.
SessionClock StartSessionClock();

// Between the decoder and the keyboard, at nowMs: keys start the idle time
// again; once the session is over the user's keys go and an Esc takes their
// place whenever the keyboard holds nothing.
void ScreenKeys(SessionClock& clock, std::vector<KeyEvent>& events, const Keyboard& keyboard,
                uint64_t nowMs);

}  // namespace qm
