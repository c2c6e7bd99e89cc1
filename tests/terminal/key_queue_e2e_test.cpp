// The keyboard queue as the PC had it: while the program reads no key, the
// terminal host keeps the first 15 and drops the rest, reading a long paste
// through without holding it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/terminal/pty_session.hpp"

namespace qm {
namespace {

using testing::PtySession;

std::string Echoed(const PtySession& pty) {
  std::string text;
  for (int row = 1; row < pty.Rows(); ++row) text += pty.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

struct PasteRun {
  std::string echoed;
  long peakKb = 0;
};

// The probe waits waitMs reading no key while paste is typed, then echoes.
// The wait is long enough for a slow machine to read the paste through.
PasteRun PasteWhileWaiting(const std::string& paste, int waitMs) {
  PasteRun run;
  PtySession pty(80, 25);
  if (!pty.Start(QM_PROBE_PATH, {"paste", std::to_string(waitMs)})) return run;
  if (!pty.WaitFor([&] { return pty.RowText(0).rfind("waiting", 0) == 0; })) return run;
  pty.Send(paste);
  EXPECT_EQ(pty.RowText(0).rfind("waiting", 0), 0u) << "the paste outlasted the wait";
  EXPECT_TRUE(pty.WaitFor([&] { return pty.RowText(0).rfind("keys:", 0) == 0; },
                          std::chrono::milliseconds(waitMs + 5000)));
  pty.Drain(100);
  pty.Send("r");
  pty.WaitFor([&] { return Echoed(pty).ends_with("114"); });
  run.echoed = Echoed(pty);
  run.peakKb = pty.ProgramPeakMemoryKb();
  pty.Send("\x03");
  EXPECT_EQ(pty.WaitExit(), 255);
  return run;
}

TEST(KeyQueue, FifteenKeysAreKeptAndALongPasteTakesNoMemory) {
  const PasteRun quiet = PasteWhileWaiting("", 500);
  EXPECT_EQ(quiet.echoed, "114");
  const PasteRun pasted = PasteWhileWaiting(std::string(2 << 20, 'a'), 8000);
  std::string fifteen;
  for (int i = 0; i < 15; ++i) fifteen += "97 ";
  EXPECT_EQ(pasted.echoed, fifteen + "114");
  std::printf("peak memory: %ld KiB without a paste, %ld KiB with 2 MiB pasted\n", quiet.peakKb,
              pasted.peakKb);
  // The sanitizers' allocator holds freed blocks back, so its bound is looser;
  // a queue that kept the paste would pass neither.
  EXPECT_LT(pasted.peakKb - quiet.peakKb, QM_SANITIZED ? 1024 : 100);
}

}  // namespace
}  // namespace qm
