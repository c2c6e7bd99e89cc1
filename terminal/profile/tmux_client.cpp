// Running tmux for its client's terminal: posix_spawnp with a fixed argv,
// the output read through a pipe against a deadline, the child always
// reaped before returning. It runs in a process group of its own, with the
// default signal actions and no signal blocked, so that at the deadline the
// whole group goes, whatever tmux (or a wrapper in its name) started.
#include "terminal/profile/tmux_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "terminal/profile/terminfo.hpp"

extern char** environ;

namespace qm {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t MaxOutput = 4096;
constexpr size_t MaxFeatures = 64;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

pid_t Spawn(int outputFd) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // We ignore SIGPIPE, and an ignored signal stays ignored across exec.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "tmux";
  char command[] = "display";
  char print[] = "-p";
  char format[] = "#{client_termname}|#{client_termfeatures}";
  char* argv[] = {program, command, print, format, nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, program, &actions, &attributes, argv, environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Reads until end of file, the cap, or the deadline; true at end of file.
bool ReadAll(int fd, Clock::time_point deadline, std::string& output) {
  char buffer[512];
  while (output.size() < MaxOutput) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, MsLeft(deadline));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    output.append(buffer, static_cast<size_t>(got));
  }
  return false;
}

// True when the child exited with status 0 by the deadline; a child still
// running then is killed with its whole group. Either way it is reaped;
// what it started and left behind in its group is killed too.
bool Reap(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    // Looked at, not reaped: while the child is a zombie its group's number
    // cannot be anyone else's, so killing the group below is safe.
    siginfo_t info{};
    const int looked = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (looked < 0 && errno != EINTR) break;
    if (looked == 0 && info.si_pid == pid) break;
    if (MsLeft(deadline) == 0) break;
    poll(nullptr, 0, std::min(MsLeft(deadline), 5));
  }
  kill(-pid, SIGKILL);  // the child if it still runs, and all it left in its group
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> Features(std::string_view list) {
  std::vector<std::string> features;
  while (!list.empty() && features.size() < MaxFeatures) {
    const size_t comma = list.find(',');
    const std::string_view feature = list.substr(0, comma);
    if (IsTerminalName(feature)) features.emplace_back(feature);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return features;
}

}  // namespace

bool TmuxClient::Has(std::string_view feature) const {
  return std::find(features.begin(), features.end(), feature) != features.end();
}

std::optional<TmuxClient> ParseTmuxClient(std::string_view output) {
  if (output.ends_with('\n')) output.remove_suffix(1);
  const size_t bar = output.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const std::string_view name = output.substr(0, bar);
  const std::string_view features = output.substr(bar + 1);
  if (!IsTerminalName(name) || features.find_first_of("|\n") != std::string_view::npos) {
    return std::nullopt;
  }
  return TmuxClient{std::string(name), Features(features)};
}

std::optional<TmuxClient> AskTmuxForItsClient(int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = Spawn(pipeFds[1]);
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return std::nullopt;
  }
  std::string output;
  const bool complete = ReadAll(pipeFds[0], deadline, output);
  close(pipeFds[0]);
  const bool succeeded = Reap(pid, complete ? deadline : Clock::now());
  if (!complete || !succeeded) return std::nullopt;
  return ParseTmuxClient(output);
}

}  // namespace qm
