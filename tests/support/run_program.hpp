// Starts the reader runner in a child process and reads back its record.
#pragma once

#include <string>
#include <vector>

#include "tests/support/run_record.hpp"

namespace qm::testing {

// Arguments as the runner takes them (without --dump). The record's
// exitCode is the child's real exit status.
RunRecord RunProgram(const std::vector<std::string>& arguments);

}  // namespace qm::testing
