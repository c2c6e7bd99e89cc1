#include "tests/support/run_program.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace qm::testing {

RunRecord RunProgram(const std::vector<std::string>& arguments) {
  char path[] = "/tmp/quillmoor-run-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  std::vector<std::string> all = {QM_RUNNER_PATH, "--dump", path};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  RunRecord record;
  pid_t child = 0;
  if (posix_spawn(&child, QM_RUNNER_PATH, nullptr, nullptr, argv.data(), environ) != 0)
    return record;
  int status = 0;
  waitpid(child, &status, 0);
  ReadRunRecord(path, record);
  record.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  std::remove(path);
  return record;
}

}  // namespace qm::testing
