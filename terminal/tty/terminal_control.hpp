// The user's terminal as a resource: taking it over (raw mode, alternate
// screen, hidden cursor, no autowrap), giving it back, and the signals that
// concern it. Everything here that a signal handler calls is async-signal-
// safe: plain write(2) and tcsetattr on state prepared in advance.
//
// Signals, once installed (and unblocked, whatever mask the parent left):
// SIGINT and SIGTERM ask for Ctrl-Break; SIGHUP gives the terminal back and
// ends with code 129; SIGTSTP, SIGTTIN and SIGTTOU give it back and stop
// (but in an orphaned process group, which the kernel does not stop, they
// do nothing), SIGCONT takes back what the stop gave (a terminal that
// refuses raw mode then ends the program as at start); SIGPIPE is ignored.
// Every other signal whose default action ends the process gives the
// terminal back and is raised again with that action. A SIGSEGV, SIGBUS,
// SIGFPE or SIGILL the kernel raised for a fault first writes "Runtime error
// 216 at SSSS:OOOO." (the kernel's fault address) to standard output; the
// same signal sent by a process writes nothing.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

struct TerminalSignals {
  volatile sig_atomic_t breakRequested = 0;  // SIGINT, SIGTERM
  volatile sig_atomic_t resized = 0;         // SIGWINCH
  volatile sig_atomic_t resumed = 0;         // the screen taken back after a stop
};

// Installed once by the terminal host. wakeFd is the write end of a pipe the
// host polls, so a signal ends a blocking wait at once.
void InstallTerminalSignals(TerminalSignals& signals, int wakeFd);

// What taking the screen and giving it back write (built by draw/'s
// screen sequences; at most 160 bytes each): called before TakeTerminal,
// and again whenever they change, even with the screen taken.
void SetScreenBytes(std::string_view enter, std::string_view leave);

// Raw mode alone (no echo, bytes as they come), for the terminal's answers
// before the screen is taken; remembers the termios to give back. Keys
// already typed stay in the input queue. A terminal that refuses the mode
// (every change read back) ends the program: "quillmoor: cannot put the
// terminal in raw mode" on standard error and code 1, nothing else written.
void TakeRawMode();
bool InRawMode();
// Raw mode and the screen, on the same terms.
void TakeTerminal();
bool TerminalTaken();
// Gives back what was taken. Idempotent; blocking writes; callable from a
// signal handler; a stop that comes meanwhile waits for its end. With the
// host's output pending (see SetOutputPending) it cannot block: what the
// terminal has not taken is dropped, the leave bytes are written within
// LeaveDeadlineMs and the termios goes back undrained.
void RestoreTerminal();
inline constexpr int LeaveDeadlineMs = 200;
// The terminal host says whether the terminal has yet to take some of its
// output, so that no end waits on a terminal that may never read again.
void SetOutputPending(bool pending);

// Writes all of text to fd, retrying on EINTR and short writes, and waiting
// (not spinning) while a non-blocking fd is full.
void WriteAll(int fd, const char* data, size_t size);

}  // namespace qm
