// The user's terminal as a resource: taking it over (raw mode, alternate
// screen, hidden cursor, no autowrap), giving it back, and the signals that
// concern it. Everything here that a signal handler calls is async-signal-
// safe: plain write(2) and tcsetattr on state prepared in advance.
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

#include "terminal/terminal_profile.hpp"

namespace qm {

struct TerminalSignals {
  volatile sig_atomic_t breakRequested = 0;  // SIGINT, SIGTERM
  volatile sig_atomic_t resized = 0;         // SIGWINCH
  volatile sig_atomic_t resumed = 0;         // SIGCONT after a stop from outside
};

// Installed once by the terminal host. wakeFd is the write end of a pipe the
// host polls, so a signal ends a blocking wait at once.
void InstallTerminalSignals(TerminalSignals& signals, int wakeFd);

// What taking the screen and giving it back write, for this terminal:
// the alternate screen or the main one cleared, the kitty keyboard mode,
// and paletteRestore (a constant) at every end. Called before TakeTerminal.
void SetTerminalProfile(const TerminalProfile& profile, std::string_view paletteRestore);

// Raw mode alone (no echo, bytes as they come), for the terminal's answers
// before the screen is taken; remembers the termios to give back.
void TakeRawMode();
bool InRawMode();
// Raw mode and the screen.
void TakeTerminal();
bool TerminalTaken();
// Gives back what was taken. Idempotent; blocking writes; callable from a
// signal handler. With the host's output pending (see SetOutputPending) it
// cannot block: what the terminal has not taken is dropped, the leave bytes
// are written within LeaveDeadlineMs and the termios goes back undrained.
void RestoreTerminal();
inline constexpr int LeaveDeadlineMs = 200;
// The terminal host says whether the terminal has yet to take some of its
// output, so that no end waits on a terminal that may never read again.
void SetOutputPending(bool pending);

// Writes all of text to fd, retrying on EINTR and short writes, and waiting
// (not spinning) while a non-blocking fd is full.
void WriteAll(int fd, const char* data, size_t size);

}  // namespace qm
