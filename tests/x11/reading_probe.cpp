// The shell's side of a reading in a real terminal emulator:
//   x11_reading_probe DIR READER [ARGUMENT...]
// clears the screen, prints one line (in yellow), asks where the cursor is
// (DSR 6), waits for the file DIR/go to exist, then runs READER as a shell
// runs a job (its own process group, in the foreground). Once it has ended,
// it reads whatever still reaches the terminal for 1 s (raw, no echo: a late
// answer the reader left owing lands here, as it would in the shell's
// input), asks the cursor again, writes DIR/report and leaves the screen as
// it is until DIR/done exists (20 s at most). The report, "name value" a line:
//   exit N            the reader's exit code (-1: by a signal, -2: not run)
//   start NS          CLOCK_MONOTONIC when the reader was started, in ns
//   before ROW COL    the cursor before the reader, 1-based (0 0: no answer)
//   after ROW COL     the cursor after it and the 1 s
//   late N TEXT       the bytes that arrived after the end, C-escaped
//   term NAME         TERM as the terminal set it
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Terminal = STDIN_FILENO;

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void WriteAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Raw and silent, without throwing away what is already queued: the bytes
// waiting are what the test is after.
termios RawMode() {
  termios cooked{};
  tcgetattr(Terminal, &cooked);
  termios raw = cooked;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(Terminal, TCSANOW, &raw);
  return cooked;
}

// Appends what arrives within ms; stops early when stop(bytes) holds.
template <typename Stop>
void ReadFor(int ms, std::string& bytes, Stop stop) {
  const int64_t end = MonotonicNs() + static_cast<int64_t>(ms) * 1000000;
  for (;;) {
    const int64_t left = end - MonotonicNs();
    if (left <= 0 || stop(bytes)) return;
    pollfd fd = {Terminal, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left / 1000000) + 1) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(Terminal, buffer, sizeof buffer);
    if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

// The last CSI row ; col R in bytes, cut out of them; false if none.
bool TakeCursorReport(std::string& bytes, int& row, int& column) {
  for (size_t at = bytes.rfind("\x1b["); at != std::string::npos;
       at = at == 0 ? std::string::npos : bytes.rfind("\x1b[", at - 1)) {
    int r = 0, c = 0, used = 0;
    if (std::sscanf(bytes.c_str() + at, "\x1b[%d;%dR%n", &r, &c, &used) == 2 && used > 0) {
      row = r, column = c;
      bytes.erase(at, static_cast<size_t>(used));
      return true;
    }
  }
  return false;
}

bool HasCursorReport(const std::string& bytes) {
  std::string copy = bytes;
  int row = 0, column = 0;
  return TakeCursorReport(copy, row, column);
}

// Asks DSR 6; the bytes read along with the answer that are not it are
// appended to others.
void AskCursor(int& row, int& column, std::string& others) {
  std::string bytes;
  WriteAll("\x1b[6n");
  ReadFor(3000, bytes, HasCursorReport);
  row = column = 0;
  TakeCursorReport(bytes, row, column);
  others += bytes;
}

std::string Escaped(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    char code[8];
    if (c == 0x1b)
      out += "\\e";
    else if (c == '\\')
      out += "\\\\";
    else if (c < 0x20 || c >= 0x7f)
      std::snprintf(code, sizeof code, "\\x%02x", c), out += code;
    else
      out += static_cast<char>(c);
  }
  return out;
}

void WaitForFile(const std::string& path) {
  struct stat file {};
  for (int waited = 0; stat(path.c_str(), &file) != 0 && waited < 20000; waited += 5) usleep(5000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: x11_reading_probe DIR READER [ARGUMENT...]\n");
    return 2;
  }
  const std::string directory = argv[1];
  const std::string reportPath = directory + "/report", goPath = directory + "/go",
                    donePath = directory + "/done";
  // A shell gives the terminal to its job and takes it back.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);

  WriteAll("\x1b[H\x1b[2J");
  WriteAll("\x1b[33mquillmoor x11 check: the credits come right under this line\x1b[m\r\n");
  int beforeRow = 0, beforeColumn = 0, afterRow = 0, afterColumn = 0;
  std::string early, late;
  termios cooked = RawMode();
  AskCursor(beforeRow, beforeColumn, early);
  tcsetattr(Terminal, TCSANOW, &cooked);

  WaitForFile(goPath);

  int exitCode = -2;
  const int64_t start = MonotonicNs();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    tcsetpgrp(Terminal, getpid());
    signal(SIGTTOU, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  if (child > 0) {
    setpgid(child, child);
    tcsetpgrp(Terminal, child);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    tcsetpgrp(Terminal, getpgrp());
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  cooked = RawMode();
  ReadFor(1000, late, [](const std::string&) { return false; });
  AskCursor(afterRow, afterColumn, late);
  tcsetattr(Terminal, TCSANOW, &cooked);

  // Whole or not at all: the test reads it as soon as it is there.
  const std::string written = reportPath + ".part";
  FILE* report = std::fopen(written.c_str(), "w");
  if (report == nullptr) return 1;
  std::fprintf(report, "exit %d\nstart %lld\nbefore %d %d\nafter %d %d\nlate %zu %s\n", exitCode,
               static_cast<long long>(start), beforeRow, beforeColumn, afterRow, afterColumn,
               late.size(), Escaped(late).c_str());
  const char* term = std::getenv("TERM");
  std::fprintf(report, "term %s\n", term != nullptr ? term : "");
  if (!early.empty()) std::fprintf(report, "early %zu %s\n", early.size(), Escaped(early).c_str());
  std::fclose(report);
  std::rename(written.c_str(), reportPath.c_str());
  WaitForFile(donePath);
  return 0;
}
