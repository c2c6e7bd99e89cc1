// Whether a terminal shows a frame the test host presented: the first cell
// that differs, for the slow-link tests and the bench. A terminal shorter
// than the frame shows its last rows.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_record.hpp"
#include "tests/terminal/pty_session.hpp"
#include "tests/terminal/screen_compare.hpp"

namespace qm::testing {

inline std::string FirstMismatch(const PtySession& pty, const PresentedFrame& frame) {
  const int hidden = std::max(0, 25 - pty.Rows());
  for (int row = hidden; row < 25; ++row)
    for (int column = 0; column < 80; ++column) {
      const size_t at = static_cast<size_t>(row * 160 + column * 2);
      const std::string m =
          Mismatch(pty, column, row - hidden, frame.screen[at], frame.screen[at + 1]);
      if (!m.empty()) return m;
    }
  return "";
}

inline bool Shows(const PtySession& pty, const PresentedFrame& frame) {
  return FirstMismatch(pty, frame).empty();
}

}  // namespace qm::testing
