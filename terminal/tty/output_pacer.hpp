// The terminal host's writer. Output never blocks, and a frame is begun only
// once the terminal has taken the one before it, so over a slow link the
// host builds fewer frames, each from the screen as it is then, instead of
// queueing every frame in the kernel behind the link. "Taken" is measured by
// a query after each frame (the terminal answers it after drawing what came
// before): a status report where the terminal answered one at start, else
// DA1, which every terminal that answers anything answers; for a terminal
// that answers nothing, by the kernel's output queue.
//
// Invariants:
// - bytes go out whole and in the order given; a frame is never cut by
//   another (except by Discard, which drops everything not yet written);
// - Ready() is true only when nothing is pending here, no status answer is
//   outstanding and the kernel's queue is empty;
// - no call blocks except Finish, and Finish only until its deadline;
// - an fd that fails (the terminal gone) drops what is pending, so nothing
//   keeps asking to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

class OutputPacer {
 public:
  enum class Measure : unsigned char {
    StatusReport,      // CSI 5 n after each frame, taken at its CSI 0 n
    DeviceAttributes,  // DA1 (CSI c) after each frame, taken at its CSI ? ... c
    OutputQueue,       // TIOCOUTQ empty
  };

  static constexpr std::string_view StatusQuery = "\x1b[5n";
  static constexpr std::string_view AttributesQuery = "\x1b[c";
  // A status answer this late means the terminal does not answer after
  // all: the output queue paces from then on.
  static constexpr uint64_t AnswerTimeoutUs = 5000000;
  // How soon a draining output queue is looked at again.
  static constexpr uint64_t QueueRecheckUs = 5000;
  // Output untaken this long is stalled: a break drops it.
  static constexpr uint64_t StallUs = 100000;

  explicit OutputPacer(int fd) : fd_(fd) {}

  void SetMeasure(Measure measure) { measure_ = measure; }
  Measure GetMeasure() const { return measure_; }

  // Whether the terminal has taken everything: a frame may be built now.
  bool Ready(uint64_t nowUs);
  // A frame, followed by the measure's query where answers pace (unless
  // asked not to: the last frame owes the terminal nothing); empty is no frame.
  void SendFrame(std::string_view frame, uint64_t nowUs, bool query = true);
  // Bytes that are no frame (a notice, a reset): queued behind what is pending.
  void Send(std::string_view bytes, uint64_t nowUs);
  // Writes what the terminal takes now. Asked on every pass of the host's
  // loop, so nothing pending costs no call.
  void Pump() {
    if (!pending_.empty()) WritePending();
  }
  // count answers to the measure's query came in.
  void Answered(size_t count);
  // Queries sent whose answers have not come yet.
  size_t Outstanding() const { return outstanding_; }

  // Pending bytes: poll the fd for POLLOUT.
  bool WantsWritable() const { return !pending_.empty(); }
  // When Ready may turn true with no event to wake for (the queue draining,
  // an answer given up on), if it may; worth waking for only with a frame
  // waiting, as Ready itself gives the answer up.
  std::optional<uint64_t> Deadline(uint64_t nowUs) const;
  // Something sent is not yet taken.
  bool Behind() const;
  bool Stalled(uint64_t nowUs) const { return Behind() && nowUs - behindSinceUs_ >= StallUs; }

  // Drops what the terminal has not taken, here and in the kernel.
  void Discard();
  // Forgets what is pending here and any answer awaited, the kernel's queue
  // left alone: the terminal was given back and taken again (a stop).
  void Restart();
  // Writes what is pending until done or deadlineUs (steady clock, us);
  // true when all of it went.
  bool Finish(uint64_t deadlineUs);

  int Fd() const { return fd_; }
  // Bytes the kernel holds for the terminal (0 where it cannot tell: a pty).
  size_t KernelQueue() const;

 private:
  void NoteSent(uint64_t nowUs);
  void WritePending();

  int fd_;
  Measure measure_ = Measure::OutputQueue;
  std::string pending_;  // written from pendingAt_ on
  size_t pendingAt_ = 0;  // 0 whenever pending_ is empty
  size_t outstanding_ = 0;  // status queries sent, not yet answered
  uint64_t querySentUs_ = 0;
  uint64_t behindSinceUs_ = 0;
};

}  // namespace qm
