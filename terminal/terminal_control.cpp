// Terminal take-over and restore, and the signal handlers. A fatal signal
// runs nothing of the program: the state may be corrupt.
#include "terminal/terminal_control.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "terminal/key_decoder.hpp"

namespace qm {

namespace {

// The bytes that take the screen and give it back, built from the profile
// before the screen is taken: a signal handler writes the leave bytes as
// they stand. Without an alternate screen the reader draws on the main one
// and leaves it clear.
struct Sequence {
  char bytes[160] = {};
  size_t size = 0;
  void Append(std::string_view text) {
    const size_t room = sizeof bytes - size;
    const size_t count = text.size() < room ? text.size() : room;
    if (count == 0) return;  // an empty view may hold no address at all
    std::memcpy(bytes + size, text.data(), count);
    size += count;
  }
};
Sequence enterSequence;
Sequence leaveSequence;

struct termios savedTermios;
volatile sig_atomic_t rawMode = 0;
volatile sig_atomic_t taken = 0;
volatile sig_atomic_t outputPending = 0;
TerminalSignals* theSignals = nullptr;
int theWakeFd = -1;
alignas(16) char alternateStack[64 * 1024];

void Wake() {
  if (theWakeFd < 0) return;
  const char byte = 1;
  const int saved = errno;
  [[maybe_unused]] ssize_t ignored = write(theWakeFd, &byte, 1);
  errno = saved;
}

void OnBreak(int) {
  theSignals->breakRequested = 1;
  Wake();
}

void OnResize(int) {
  theSignals->resized = 1;
  Wake();
}

void OnHangup(int) {
  RestoreTerminal();
  _exit(129);
}

void OnStop(int);

void OnContinue(int) {
  if (theSignals->resumed == 2) {  // stopped by us: take the terminal back
    TakeTerminal();
    theSignals->resumed = 1;
    Wake();
  }
}

void OnStop(int) {
  const bool wasTaken = taken != 0;
  RestoreTerminal();
  if (wasTaken) theSignals->resumed = 2;
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Resumed: the handler goes back in place for the next stop.
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

void AppendHex(char*& out, unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = digits[(value >> shift) & 0xF];
}

void OnFatal(int, siginfo_t* info, void*) {
  RestoreTerminal();
  const auto address = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
  char report[64];
  char* out = report;
  for (const char* p = "Runtime error 216 at "; *p;) *out++ = *p++;
  AppendHex(out, static_cast<unsigned>((address >> 4) & 0xFFFF));
  *out++ = ':';
  AppendHex(out, static_cast<unsigned>(address & 0xF));
  *out++ = '.';
  *out++ = '\n';
  WriteAll(STDOUT_FILENO, report, static_cast<size_t>(out - report));
  _exit(216);
}

void Install(int signo, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

long MonotonicMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// WriteAll on a non-blocking description until the deadline; async-signal-safe.
void WriteWithin(int fd, const char* data, size_t size, int deadlineMs) {
  const long end = MonotonicMs() + deadlineMs;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<size_t>(written);
      continue;
    }
    const long left = end - MonotonicMs();
    if (written == 0 || (errno != EINTR && errno != EAGAIN) || left <= 0) break;
    struct pollfd out = {fd, POLLOUT, 0};
    if (errno == EAGAIN && poll(&out, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
  }
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
}

}  // namespace

void SetOutputPending(bool pending) {
  outputPending = pending ? 1 : 0;
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      struct pollfd out = {fd, POLLOUT, 0};
      if (errno == EAGAIN && (poll(&out, 1, -1) >= 0 || errno == EINTR)) continue;
      return;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void InstallTerminalSignals(TerminalSignals& signals, int wakeFd) {
  theSignals = &signals;
  theWakeFd = wakeFd;
  Install(SIGINT, OnBreak);
  Install(SIGTERM, OnBreak);
  Install(SIGWINCH, OnResize);
  Install(SIGHUP, OnHangup);
  Install(SIGTSTP, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGPIPE, SIG_IGN);

  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int signo : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) sigaction(signo, &fatal, nullptr);
}

void SetTerminalProfile(const TerminalProfile& profile, std::string_view paletteRestore) {
  enterSequence = {};
  leaveSequence = {};
  if (profile.alternateScreen) enterSequence.Append("\x1b[?1049h");
  enterSequence.Append("\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J");
  if (profile.kittyKeyboard) enterSequence.Append(KittyKeysPush);
  if (profile.synchronizedOutput) leaveSequence.Append("\x1b[?2026l");
  if (profile.kittyKeyboard) leaveSequence.Append(KittyKeysPop);
  leaveSequence.Append(paletteRestore);
  leaveSequence.Append("\x1b[0m\x1b[?7h\x1b[?25h");
  leaveSequence.Append(profile.alternateScreen ? "\x1b[?1049l" : "\x1b[H\x1b[2J");
}

void TakeRawMode() {
  if (rawMode) return;
  if (tcgetattr(STDIN_FILENO, &savedTermios) != 0) return;
  struct termios raw = savedTermios;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  rawMode = 1;
}

bool InRawMode() {
  return rawMode != 0;
}

void TakeTerminal() {
  if (taken) return;
  TakeRawMode();
  if (!rawMode) return;
  taken = 1;
  WriteAll(STDOUT_FILENO, enterSequence.bytes, enterSequence.size);
}

bool TerminalTaken() {
  return taken != 0;
}

void RestoreTerminal() {
  const bool pending = outputPending != 0;
  if (pending) tcflush(STDOUT_FILENO, TCOFLUSH);
  if (taken) {
    taken = 0;
    if (pending)
      WriteWithin(STDOUT_FILENO, leaveSequence.bytes, leaveSequence.size, LeaveDeadlineMs);
    else
      WriteAll(STDOUT_FILENO, leaveSequence.bytes, leaveSequence.size);
  }
  if (rawMode) {
    rawMode = 0;
    tcsetattr(STDIN_FILENO, pending ? TCSANOW : TCSADRAIN, &savedTermios);
  }
}

}  // namespace qm
