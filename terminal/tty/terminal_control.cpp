// Terminal take-over and restore, and the signal handlers. A signal that
// ends the program runs nothing of it (its state may be corrupt): the
// terminal is given back from state prepared in advance and the signal is
// raised again with its default action, so the parent sees the real cause.
#include "terminal/tty/terminal_control.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "terminal/tty/process_group.hpp"

namespace qm {

namespace {

// The bytes that take the screen and give it back, as the host last set
// them: a signal handler writes the leave bytes as they stand.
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

// Each flag is set before its part is taken and cleared after it is given
// back, so a signal between the two gives back once too often, never once
// too few.
struct termios savedTermios;
volatile sig_atomic_t rawMode = 0;
volatile sig_atomic_t taken = 0;
// What a stop from outside gave back, for SIGCONT to take again.
enum : sig_atomic_t { HeldNothing, HeldRawMode, HeldScreen };
volatile sig_atomic_t heldAtStop = HeldNothing;
volatile sig_atomic_t outputPending = 0;

TerminalSignals* theSignals = nullptr;
int theWakeFd = -1;
alignas(16) char alternateStack[64 * 1024];

constexpr char RawModeRefused[] = "quillmoor: cannot put the terminal in raw mode\n";

// Every handler keeps the errno of the code it interrupted.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept&) = delete;
  ErrnoKept& operator=(const ErrnoKept&) = delete;

 private:
  int saved_;
};

// A stop or continue handler run in the middle of taking or giving back
// would interleave its own half; it waits for the end instead.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void Wake() {
  if (theWakeFd < 0) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = write(theWakeFd, &byte, 1);
}

// tcsetattr succeeds when any of the change was made; the modes read back
// say whether all of it was.
bool SetTermios(const struct termios& wanted, int when = TCSADRAIN) {
  while (tcsetattr(STDIN_FILENO, when, &wanted) != 0)
    if (errno != EINTR) return false;
  struct termios now {};
  if (tcgetattr(STDIN_FILENO, &now) != 0) return false;
  return now.c_iflag == wanted.c_iflag && now.c_oflag == wanted.c_oflag &&
         now.c_lflag == wanted.c_lflag && now.c_cc[VMIN] == wanted.c_cc[VMIN] &&
         now.c_cc[VTIME] == wanted.c_cc[VTIME];
}

struct termios RawFrom(const struct termios& cooked) {
  struct termios raw = cooked;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// TCSADRAIN, not TCSAFLUSH: keys typed before the program is ready are
// the user's and stay in the queue.
bool EnterRawMode() {
  if (rawMode) return true;
  struct termios cooked {};
  if (tcgetattr(STDIN_FILENO, &cooked) != 0) return false;
  savedTermios = cooked;
  rawMode = 1;
  if (SetTermios(RawFrom(cooked))) return true;
  SetTermios(savedTermios);
  rawMode = 0;
  return false;
}

// Nothing of the terminal is held when this runs: raw mode was refused.
[[noreturn]] void RefuseTerminal() {
  WriteAll(STDERR_FILENO, RawModeRefused, sizeof RawModeRefused - 1);
  _exit(1);
}

void EnterScreen() {
  if (taken) return;
  taken = 1;
  WriteAll(STDOUT_FILENO, enterSequence.bytes, enterSequence.size);
}

void Install(int signo, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

// The default action, now: the signal is blocked inside its own handler.
void RaiseDefault(int signo) {
  Install(signo, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signo);
}

[[noreturn]] void RaiseWithDefault(int signo) {
  RaiseDefault(signo);
  _exit(128 + signo);  // only if the default action did not end us
}

void OnBreak(int) {
  const ErrnoKept kept;
  theSignals->breakRequested = 1;
  Wake();
}

void OnResize(int) {
  const ErrnoKept kept;
  theSignals->resized = 1;
  Wake();
}

// The same end as when the terminal's input ends: the terminal is gone.
void OnHangup(int) {
  const ErrnoKept kept;
  RestoreTerminal();
  _exit(129);
}

void OnContinue(int) {
  const ErrnoKept kept;
  const sig_atomic_t held = heldAtStop;
  heldAtStop = HeldNothing;
  if (held == HeldNothing) return;  // not stopped by us
  if (!EnterRawMode()) RefuseTerminal();
  if (held == HeldScreen) {
    EnterScreen();
    theSignals->resumed = 1;
    Wake();
  }
}

// SIGTSTP, and SIGTTIN and SIGTTOU (a read or a write from the
// background): each stops the process with the terminal given back first.
// With the signal held inside its own handler, the kernel lets the restore
// touch the terminal even from the background.
void OnStop(int signo) {
  const ErrnoKept kept;
  // The kernel discards a stop for an orphaned group: the terminal stays.
  if (ProcessGroupOrphaned()) return;
  const sig_atomic_t held = taken ? HeldScreen : rawMode ? HeldRawMode : HeldNothing;
  RestoreTerminal();
  heldAtStop = held;
  RaiseDefault(signo);
  // Resumed (SIGCONT took the terminal back): ready for the next stop.
  Install(signo, OnStop);
}

void AppendHex(char*& out, unsigned value) {
  static const char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = digits[(value >> shift) & 0xF];
}

// A fault the kernel raised for an instruction of ours, not a signal some
// process sent (SI_USER, SI_QUEUE, SI_TKILL are all at most 0).
bool KernelFault(int signo, const siginfo_t* info) {
  const bool faultSignal =
      signo == SIGSEGV || signo == SIGBUS || signo == SIGFPE || signo == SIGILL;
  return faultSignal && info != nullptr && info->si_code > 0;
}

// "Runtime error 216 at SSSS:OOOO." with the faulting address as a real-
// mode segment and offset, as the DOS run-time reported it.
void ReportFault(const void* where) {
  const auto address = reinterpret_cast<uintptr_t>(where);
  char report[64];
  char* out = report;
  for (const char* p = "Runtime error 216 at "; *p;) *out++ = *p++;
  AppendHex(out, static_cast<unsigned>((address >> 4) & 0xFFFF));
  *out++ = ':';
  AppendHex(out, static_cast<unsigned>(address & 0xF));
  *out++ = '.';
  *out++ = '\n';
  WriteAll(STDOUT_FILENO, report, static_cast<size_t>(out - report));
}

void OnEnding(int signo, siginfo_t* info, void*) {
  const ErrnoKept kept;
  RestoreTerminal();
  if (KernelFault(signo, info)) ReportFault(info->si_addr);
  RaiseWithDefault(signo);
}

// Every catchable signal whose default action ends the process, but for
// the three the program answers itself (SIGINT and SIGTERM as Ctrl-Break,
// SIGHUP as the terminal gone) and SIGPIPE, which it ignores.
constexpr int EndingSignals[] = {
    SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

void InstallEnding(int signo) {
  struct sigaction ending {};
  ending.sa_sigaction = OnEnding;
  sigfillset(&ending.sa_mask);  // one ending at a time, undisturbed
  ending.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigaction(signo, &ending, nullptr);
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
  Install(SIGTTIN, OnStop);
  Install(SIGTTOU, OnStop);
  Install(SIGCONT, OnContinue);
  Install(SIGPIPE, SIG_IGN);

  // A stack overflow's SIGSEGV needs a stack to run its handler on.
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  for (int signo : EndingSignals) InstallEnding(signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) InstallEnding(signo);

  // A parent may start us with signals blocked, and the mask is inherited:
  // every signal handled here is let through.
  sigset_t handled;
  sigemptyset(&handled);
  for (int signo : {SIGINT, SIGTERM, SIGWINCH, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT})
    sigaddset(&handled, signo);
  for (int signo : EndingSignals) sigaddset(&handled, signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) sigaddset(&handled, signo);
  sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

void SetScreenBytes(std::string_view enter, std::string_view leave) {
  // A handler writes the leave bytes as they stand: none may run meanwhile.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  enterSequence = {};
  leaveSequence = {};
  enterSequence.Append(enter);
  leaveSequence.Append(leave);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

void TakeRawMode() {
  const StopSignalsHeld held;
  if (!EnterRawMode()) RefuseTerminal();
}

bool InRawMode() {
  return rawMode != 0;
}

void TakeTerminal() {
  const StopSignalsHeld held;
  if (!EnterRawMode()) RefuseTerminal();
  EnterScreen();
}

bool TerminalTaken() {
  return taken != 0;
}

// Nothing more can be done when the terminal refuses its modes back.
void RestoreTerminal() {
  const StopSignalsHeld held;
  // With output pending the terminal may never read again: drop what it
  // has not taken, and let nothing here wait on it.
  const bool pending = outputPending != 0;
  if (pending) tcflush(STDOUT_FILENO, TCOFLUSH);
  if (taken) {
    if (pending)
      WriteWithin(STDOUT_FILENO, leaveSequence.bytes, leaveSequence.size, LeaveDeadlineMs);
    else
      WriteAll(STDOUT_FILENO, leaveSequence.bytes, leaveSequence.size);
    taken = 0;
  }
  if (rawMode) {
    SetTermios(savedTermios, pending ? TCSANOW : TCSADRAIN);
    rawMode = 0;
  }
}

}  // namespace qm
