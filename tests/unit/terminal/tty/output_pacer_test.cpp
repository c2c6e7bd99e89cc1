// The output pacer on a real pseudo-terminal whose master side the test
// reads when it chooses: what the kernel holds, what waits in the pacer, and
// when the terminal counts as having taken a frame.
#include "terminal/tty/output_pacer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace qm {
namespace {

using Measure = OutputPacer::Measure;

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  std::string Read() {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<size_t>(n));
    return out;
  }
};

TEST(OutputPacer, AFrameIsTakenAtItsStatusAnswer) {
  Pty pty;
  OutputPacer pacer(pty.slave);
  pacer.SetMeasure(Measure::StatusReport);
  ASSERT_TRUE(pacer.Ready(0));
  pacer.SendFrame("", 0);
  EXPECT_TRUE(pacer.Ready(0)) << "an empty frame asks nothing";
  pacer.SendFrame("one", 0);
  EXPECT_EQ(pty.Read(), "one\x1b[5n");
  EXPECT_FALSE(pacer.Ready(1000)) << "written is not yet drawn";
  EXPECT_TRUE(pacer.Behind());
  EXPECT_FALSE(pacer.Stalled(1000));
  EXPECT_TRUE(pacer.Stalled(OutputPacer::StallUs));
  pacer.Answered(1);
  EXPECT_TRUE(pacer.Ready(2000));
  EXPECT_FALSE(pacer.Behind());
  pacer.Answered(3);  // late ones from before a discard count for nothing
  pacer.SendFrame("two", 3000);
  EXPECT_FALSE(pacer.Ready(3000));
}

TEST(OutputPacer, ATerminalThatNeverAnswersIsPacedByTheQueueAfterTheTimeout) {
  Pty pty;
  OutputPacer pacer(pty.slave);
  pacer.SetMeasure(Measure::StatusReport);
  pacer.SendFrame("frame", 10);
  EXPECT_EQ(pacer.Deadline(10), 10 + OutputPacer::AnswerTimeoutUs);
  EXPECT_FALSE(pacer.Ready(9 + OutputPacer::AnswerTimeoutUs));
  EXPECT_TRUE(pacer.Ready(10 + OutputPacer::AnswerTimeoutUs));
  EXPECT_EQ(pacer.GetMeasure(), Measure::OutputQueue);
  pacer.SendFrame("next", 0);
  EXPECT_EQ(pty.Read(), "frame\x1b[5nnext");
}

// A terminal that stops reading fills the kernel's buffer: the rest waits in
// the pacer, nothing blocks, and the bytes come out whole and in order once
// it reads again.
TEST(OutputPacer, AFullTerminalKeepsTheRestInOrderWithoutBlocking) {
  Pty pty;
  OutputPacer pacer(pty.slave);
  std::string sent;
  for (int frame = 0; pacer.Ready(0) || frame == 0; ++frame) {
    std::string bytes = std::to_string(frame);
    bytes.append(1000, '.').push_back(';');
    pacer.SendFrame(bytes, 0);
    sent += bytes;
    ASSERT_LT(frame, 1000) << "the pty never filled";
  }
  EXPECT_TRUE(pacer.WantsWritable());
  std::string got;
  while (pacer.WantsWritable()) {
    got += pty.Read();
    pacer.Pump();
  }
  got += pty.Read();
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(pacer.Ready(0));
}

TEST(OutputPacer, DiscardDropsWhatTheTerminalHasNotTakenAndCancelsACutSequence) {
  Pty pty;
  OutputPacer pacer(pty.slave);
  pacer.SetMeasure(Measure::StatusReport);
  size_t sent = 0;
  for (; !pacer.WantsWritable(); sent += 4096) pacer.SendFrame(std::string(4096, 'x'), 0);
  pacer.Discard();
  EXPECT_FALSE(pacer.WantsWritable());
  // The master's side holds what it has read ahead; the rest is dropped.
  const std::string got = pty.Read();
  EXPECT_LT(got.size(), sent / 2) << "the kernel's queue is dropped too";
  EXPECT_EQ(got.back(), '\x18');
  EXPECT_TRUE(pacer.Ready(0)) << "no answer is awaited for dropped frames";
}

TEST(OutputPacer, FinishWritesTheRestOrGivesUpAtTheDeadline) {
  Pty pty;
  OutputPacer pacer(pty.slave);
  while (!pacer.WantsWritable()) pacer.Send(std::string(4096, 'y'), 0);
  EXPECT_FALSE(pacer.Finish(0)) << "a terminal that reads nothing";
  EXPECT_TRUE(pacer.WantsWritable());
  pty.Read();
  while (!pacer.Finish(0)) pty.Read();
  EXPECT_FALSE(pacer.WantsWritable());
}

TEST(OutputPacer, AGoneTerminalDropsThePendingBytes) {
  Pty pty;
  OutputPacer pacer(pty.slave);
  while (!pacer.WantsWritable()) pacer.Send(std::string(4096, 'z'), 0);
  close(pty.master);
  pty.master = -1;
  pacer.Pump();
  EXPECT_FALSE(pacer.WantsWritable()) << "nothing keeps asking to write";
}

}  // namespace
}  // namespace qm
