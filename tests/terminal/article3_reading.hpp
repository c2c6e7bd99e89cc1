// The reading of article 3 that the end-to-end tests drive: the test host's
// arguments, whose key reads give the screens to expect, and the keys a real
// terminal sends, each after the screen it acts on shows, so that none is
// read as part of an answer. One script, so that the host's run and the
// pty's keys cannot drift apart.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_record.hpp"
#include "tests/terminal/pty_session.hpp"

namespace qm::testing {

// The test host's arguments for one reading: Down, Down, Enter, three Downs
// and a PgDn, Esc, Esc. Its key reads are 15: an extended key is two.
// clang-format off
inline const std::vector<std::string> ReadingOfArticle3 = {
    "--key-reads-only",
    "--ext", "80", "--ext", "80", "--key", "13",
    "--ext", "80", "--ext", "80", "--ext", "80", "--ext", "81",
    "--key", "27", "--key", "27"};
// clang-format on

// A resting point: the keys that lead there, and the host's key read whose
// screen the terminal must then show.
struct ReadingStep {
  const char* keys;
  size_t read;
  const char* where;
};

// keys | key read | where
inline constexpr ReadingStep ReadingOfArticle3Steps[] = {
    {"", 0, "the first menu"},
    {"\x1b[B\x1b[B\r", 6, "article 3 opened"},
    {"\x1b[B\x1b[B\x1b[B\x1b[6~", 13, "article 3 after three lines and a page"},
    {"\x1b", 14, "the menu after the article"},
};

// The Esc that ends the reader, waited for by each test in its own way.
inline constexpr char EndOfReading[] = "\x1b";

using ShowsCheck = std::function<void(const PresentedFrame& frame, const char* where)>;

// The steps against reads (the host's run of ReadingOfArticle3): keys sent,
// shows waits for the screen, atRest (if any) is told the step's index;
// then the ending Esc.
inline void ReadArticle3(PtySession& pty, const std::vector<const PresentedFrame*>& reads,
                         const ShowsCheck& shows,
                         const std::function<void(size_t step)>& atRest = {}) {
  for (size_t step = 0; step < std::size(ReadingOfArticle3Steps); ++step) {
    const ReadingStep& rest = ReadingOfArticle3Steps[step];
    if (*rest.keys != '\0') pty.Send(rest.keys);
    shows(*reads[rest.read], rest.where);
    if (atRest) atRest(step);
  }
  pty.Send(EndOfReading);
}

}  // namespace qm::testing
