// Runs a shell command and gives back what it wrote, with its exit status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qm::testing {

struct CommandResult {
  int exitCode = -1;
  std::string output;
};

inline CommandResult CommandOutput(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace qm::testing
