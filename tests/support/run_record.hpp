// What a whole-program run leaves behind for its test: the exit code, the
// standard output and every presented frame, passed from the child process
// through a file.
#pragma once

#include <string>
#include <vector>

#include "pc/test_host.hpp"

namespace qm::testing {

struct RunRecord {
  int exitCode = -1;
  int modeSets = 0;
  std::string stdoutText;
  std::vector<PresentedFrame> frames;  // the last one is the screen at the end

  const PresentedFrame& Final() const { return frames.back(); }
  // The screens shown at key reads, in order.
  std::vector<const PresentedFrame*> KeyReads() const;
  // Characters of a 1-based row of a frame, and one cell's attribute.
  static std::string RowText(const PresentedFrame& frame, int row);
  static uint8_t AttrAt(const PresentedFrame& frame, int column, int row);
};

bool WriteRunRecord(const std::string& path, const RunRecord& record);
bool ReadRunRecord(const std::string& path, RunRecord& record);

}  // namespace qm::testing
