// The user's terminal as a resource: taking it over (raw mode, alternate
// screen, hidden cursor, no autowrap), giving it back, and the signals that
// concern it. Everything here that a signal handler calls is async-signal-
// safe: plain write(2) and tcsetattr on state prepared in advance.
#pragma once

#include <csignal>

namespace qm {

struct TerminalSignals {
  volatile sig_atomic_t breakRequested = 0;  // SIGINT, SIGTERM
  volatile sig_atomic_t resized = 0;         // SIGWINCH
  volatile sig_atomic_t resumed = 0;         // SIGCONT after a stop from outside
};

// Installed once by the terminal host. wakeFd is the write end of a pipe the
// host polls, so a signal ends a blocking wait at once.
void InstallTerminalSignals(TerminalSignals& signals, int wakeFd);

// Raw mode and the alternate screen; remembers the termios to give back.
void TakeTerminal();
bool TerminalTaken();
// Idempotent; blocking writes; callable from a signal handler.
void RestoreTerminal();

// Writes all of text to fd, retrying on EINTR and short writes.
void WriteAll(int fd, const char* data, size_t size);

}  // namespace qm
