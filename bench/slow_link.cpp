// The reader over a slow link, timed: a pty read at a set rate by libvterm,
// answering as a terminal at the end of ssh does, and one that stops
// reading. Prints seconds from the first byte to the settled menu, from
// Enter to the settled article, from Esc to the end, and from SIGTERM on a
// stalled terminal to the end. Figures for the record; nothing is asserted.
// An argument names another reader to time (an older build, for comparison).
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/run_program.hpp"
#include "tests/terminal/frame_match.hpp"
#include "tests/terminal/pty_session.hpp"

namespace qm {
namespace {

using Clock = std::chrono::steady_clock;
using testing::PtySession;
using testing::Shows;

constexpr std::chrono::milliseconds Limit{120000};

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Print(const char* what, bool done, double seconds) {
  if (done)
    std::printf("%-48s %6.2f s\n", what, seconds);
  else
    std::printf("%-48s  never (> %lld s)\n", what, static_cast<long long>(Limit.count() / 1000));
  std::fflush(stdout);
}

// Starts the reader on a link of this rate; the time its first byte came.
Clock::time_point StartOn(PtySession& pty, const std::string& reader, uint64_t rate) {
  pty.SetAnswering(true);
  pty.SetReadRate(rate);
  pty.Start(reader);
  pty.WaitFor([&] { return pty.BytesRead() > 0; }, Limit);
  return Clock::now();
}

void TimeLink(const std::string& reader, uint64_t rate, const PresentedFrame& menu,
              const PresentedFrame& article) {
  PtySession pty(80, 25);
  const auto first = StartOn(pty, reader, rate);
  char what[96];
  char link[32] = "unlimited";
  if (rate > 0) std::snprintf(link, sizeof link, "%llu B/s", static_cast<unsigned long long>(rate));
  std::snprintf(what, sizeof what, "%s, first byte -> menu settled", link);
  bool done = pty.WaitFor([&] { return Shows(pty, menu); }, Limit);
  Print(what, done, Since(first));
  if (!done) return;
  std::printf("%-48s %6llu\n", "  bytes read by then",
              static_cast<unsigned long long>(pty.BytesRead()));
  pty.Drain(300);
  auto start = Clock::now();
  if (rate == 0 || rate >= 9600) {
    pty.Send("\r");
    std::snprintf(what, sizeof what, "%s, Enter -> article settled", link);
    done = pty.WaitFor([&] { return Shows(pty, article); }, Limit);
    Print(what, done, Since(start));
    return;
  }
  pty.Send("\x1b");
  std::snprintf(what, sizeof what, "%s, Esc at the menu -> process ended", link);
  const int code = pty.WaitExit(Limit);
  Print(what, code >= 0, Since(start));
}

void TimeStalledSigterm(const std::string& reader) {
  PtySession pty(80, 25);
  StartOn(pty, reader, 0);
  pty.WaitFor([&] { return testing::MenuShown(pty); }, Limit);
  pty.SetStalled(true);
  pty.Send("\r");
  pty.Drain(300);
  const auto start = Clock::now();
  pty.Signal(SIGTERM);
  const int code = pty.WaitExit(std::chrono::milliseconds(15000));
  if (code >= 0)
    Print("SIGTERM with the terminal stalled -> ended", true, Since(start));
  else
    std::printf("%-48s  never (> 15 s)\n", "SIGTERM with the terminal stalled -> ended");
}

}  // namespace
}  // namespace qm

int main(int argc, char** argv) {
  const std::string reader = argc > 1 ? argv[1] : QM_READER_PATH;
  const qm::testing::RunRecord record =
      qm::testing::RunProgram({"--key-reads-only", "--key", "13", "--key", "27", "--key", "27"});
  const auto reads = record.KeyReads();
  // The article at rest: the last key read with the viewer's title up.
  const qm::PresentedFrame* article = nullptr;
  for (const qm::PresentedFrame* read : reads)
    if (qm::testing::RunRecord::RowText(*read, 2).find("ARTiCLE 1 of 13") != std::string::npos)
      article = read;
  if (reads.empty() || article == nullptr) {
    std::fprintf(stderr, "the test host showed no article in %zu key reads\n", reads.size());
    return 1;
  }
  std::printf("slow link: %s\n", reader.c_str());
  qm::TimeLink(reader, 0, *reads.front(), *article);  // the program's own times
  qm::TimeLink(reader, 9600, *reads.front(), *article);
  qm::TimeLink(reader, 960, *reads.front(), *article);
  qm::TimeStalledSigterm(reader);
  return 0;
}
