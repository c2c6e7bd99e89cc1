// The terminal host's non-blocking writer. The fd's O_NONBLOCK is set only
// for each write, with the asynchronous signals held off meanwhile, so the
// terminal's file description (shared with stdin, and with the shell after
// us) is left as it was found and a signal handler's own writes never meet it.
#include "terminal/tty/output_pacer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <initializer_list>

namespace qm {

namespace {

// A tty driver's CAN: whatever sequence a dropped frame cut off ends here.
constexpr std::string_view CancelSequence = "\x18";

uint64_t SteadyUs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// The asynchronous signals, held off around each write; made once.
sigset_t HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH})
    sigaddset(&held, signo);
  return held;
}

ssize_t WriteNoWait(int fd, const char* data, size_t size) {
  static const sigset_t block = HeldSignals();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &block, &old);
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const ssize_t written = write(fd, data, size);
  const int saved = errno;
  if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return written;
}

}  // namespace

size_t OutputPacer::KernelQueue() const {
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued < 0) return 0;
  return static_cast<size_t>(queued);
}

bool OutputPacer::Behind() const {
  return !pending_.empty() || outstanding_ > 0 || KernelQueue() > 0;
}

bool OutputPacer::Ready(uint64_t nowUs) {
  Pump();
  if (!pending_.empty()) return false;
  if (outstanding_ > 0) {
    if (nowUs - querySentUs_ < AnswerTimeoutUs) return false;
    measure_ = Measure::OutputQueue;  // it does not answer after all
    outstanding_ = 0;
  }
  return KernelQueue() == 0;
}

void OutputPacer::NoteSent(uint64_t nowUs) {
  if (!Behind()) behindSinceUs_ = nowUs;
}

void OutputPacer::SendFrame(std::string_view frame, uint64_t nowUs, bool query) {
  if (frame.empty()) return;
  NoteSent(nowUs);
  pending_.append(frame);
  if (query && measure_ != Measure::OutputQueue) {
    pending_.append(measure_ == Measure::StatusReport ? StatusQuery : AttributesQuery);
    ++outstanding_;
    querySentUs_ = nowUs;
  }
  Pump();
}

void OutputPacer::Send(std::string_view bytes, uint64_t nowUs) {
  if (bytes.empty()) return;
  NoteSent(nowUs);
  pending_.append(bytes);
  Pump();
}

void OutputPacer::WritePending() {
  while (pendingAt_ < pending_.size()) {
    const ssize_t written =
        WriteNoWait(fd_, pending_.data() + pendingAt_, pending_.size() - pendingAt_);
    if (written > 0) {
      pendingAt_ += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      return;
    } else {
      outstanding_ = 0;  // the terminal is gone: nothing will be taken
      break;
    }
  }
  pending_.clear();
  pendingAt_ = 0;
}

void OutputPacer::Answered(size_t count) {
  outstanding_ -= std::min(count, outstanding_);
}

std::optional<uint64_t> OutputPacer::Deadline(uint64_t nowUs) const {
  if (outstanding_ > 0) return querySentUs_ + AnswerTimeoutUs;
  if (pending_.empty() && KernelQueue() > 0) return nowUs + QueueRecheckUs;
  return std::nullopt;
}

void OutputPacer::Discard() {
  tcflush(fd_, TCOFLUSH);
  Restart();
  Send(CancelSequence, SteadyUs());
}

void OutputPacer::Restart() {
  pending_.clear();
  pendingAt_ = 0;
  outstanding_ = 0;
}

bool OutputPacer::Finish(uint64_t deadlineUs) {
  for (;;) {
    const uint64_t now = SteadyUs();
    Pump();
    if (pending_.empty()) return true;
    if (now >= deadlineUs) return false;
    struct pollfd fd = {fd_, POLLOUT, 0};
    const int timeoutMs = static_cast<int>((deadlineUs - now + 999) / 1000);
    if (poll(&fd, 1, timeoutMs) < 0 && errno != EINTR) return false;
  }
}

}  // namespace qm
