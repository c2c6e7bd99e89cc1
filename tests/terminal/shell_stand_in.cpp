// A shell, as far as the end-to-end tests need one: it prints its prompt
// line, runs a program as the terminal's foreground job, and once the job
// has ended reads the terminal for a second, as a shell would find what was
// left in its input. Then it reports on a line of its own:
//   after the end: N bytes "<the bytes, escaped>", exit E
// and ends with the job's exit code (128 + n for a signal n).
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string Escaped(const std::string& bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    char hex[8];
    if (c == '\x1b') {
      text += "\\e";
    } else if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

int RunJob(char** argv) {
  const pid_t job = fork();
  if (job == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    execv(argv[0], argv);
    _exit(127);
  }
  setpgid(job, job);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, 0) < 0) return 126;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  }
}

// What reaches the terminal's input within ms, read raw as it comes.
std::string ReadFor(int ms) {
  struct termios saved {};
  tcgetattr(STDIN_FILENO, &saved);
  struct termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::printf("$ %s\r\n", argv[1]);
  std::fflush(stdout);
  const int code = RunJob(argv + 1);
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(STDIN_FILENO, getpgrp());
  const std::string after = ReadFor(1000);
  std::printf("after the end: %zu bytes \"%s\", exit %d\r\n", after.size(), Escaped(after).c_str(),
              code);
  std::fflush(stdout);
  return code;
}
