// quillmoor-door: what OpenSSH's ForceCommand runs for each reader. It reads
// its settings (QUILLMOOR_DOOR_CONF, else /etc/quillmoor/door.conf), takes a
// seat (a file in SEAT_DIR held with flock, so a session that dies frees
// it), logs the start and the end through logger(1), and runs the reader
// under its limits with an environment of the door's own making: nothing
// the client sends picks a command, a path or a setting.
//
// Exit codes: the reader's own (128 + N for a signal N), 75 when every seat
// is taken, 78 for a bad setting or seat directory, 1 without a terminal,
// 127 when the reader cannot be started.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_conf.hpp"

namespace qm::door {
namespace {

constexpr const char* DefaultConf = "/etc/quillmoor/door.conf";
constexpr int ExitFull = 75;
constexpr int ExitConfig = 78;
constexpr size_t ConfMaxBytes = 65536;
// The longest the door waits for a logger before it ends anyway.
constexpr double LogWaitSeconds = 3;
// Where the reader is looked for when the conf names none, after the door's
// own directory; a fixed list, whatever PATH the session has.
constexpr const char* ReaderDirs[] = {"/usr/local/bin", "/usr/bin", "/bin"};
constexpr const char* LoggerPaths[] = {"/usr/bin/logger", "/bin/logger"};

volatile sig_atomic_t readerPid = 0;

void WriteText(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    text.remove_prefix(static_cast<size_t>(wrote));
  }
}

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Text from outside kept only when every character is one of allowed and
// it is not too long; otherwise empty.
std::string Sanitised(const char* text, std::string_view allowed, size_t most) {
  if (text == nullptr) return "";
  const std::string_view value(text);
  if (value.empty() || value.size() > most) return "";
  for (char c : value) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && allowed.find(c) == std::string_view::npos) return "";
  }
  return std::string(value);
}

// SSH_CONNECTION is "client port server port": the client's address.
std::string ClientAddress() {
  const char* connection = std::getenv("SSH_CONNECTION");
  if (connection == nullptr) return "local";
  const std::string first(connection, strcspn(connection, " "));
  const std::string address = Sanitised(first.c_str(), ".:", 45);
  if (address.empty()) return "unknown";
  for (char c : address)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
          c == ':'))
      return "unknown";
  return address;
}

class Log {
 public:
  Log(std::string socket, std::string from, std::string term)
      : socket_(std::move(socket)), from_(std::move(from)), term_(std::move(term)) {}

  // One line through logger -t quillmoor-door, tagged with the door's pid;
  // every part of it is the door's own or sanitised. The logger's pid, or
  // -1: a log that is slow to read must not hold the reader up, so its
  // caller waits for it only as long as it cares to.
  pid_t Line(const std::string& text) const {
    const std::string message = text + " from=" + from_ + " term=" + (term_.empty() ? "-" : term_);
    const std::string id = "--id=" + std::to_string(getpid());
    std::vector<const char*> argv = {"logger", "-t", "quillmoor-door", id.c_str(), "-p", "user.info"};
    if (!socket_.empty()) {
      argv.push_back("-u");
      argv.push_back(socket_.c_str());
    }
    argv.push_back("--");
    argv.push_back(message.c_str());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
      }
      char* const environment[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
      for (const char* path : LoggerPaths)
        execve(path, const_cast<char* const*>(argv.data()), environment);
      _exit(127);
    }
    return pid;
  }

  // The line, waited for up to LogWaitSeconds.
  void LineAndWait(const std::string& text) const {
    const pid_t pid = Line(text);
    if (pid <= 0) return;
    const double until = MonotonicSeconds() + LogWaitSeconds;
    while (waitpid(pid, nullptr, WNOHANG) == 0 && MonotonicSeconds() < until) {
      const timespec pause = {0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }

 private:
  std::string socket_;
  std::string from_;
  std::string term_;
};

// The conf's text, or an error. A missing default file is no error: the
// defaults are the sample's.
bool ReadConfText(const std::string& path, bool named, std::string& text, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT && !named) return true;
    error = path + ": " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > ConfMaxBytes) {
      error = path + ": larger than " + std::to_string(ConfMaxBytes) + " bytes";
      close(fd);
      return false;
    }
  }
  close(fd);
  return true;
}

bool Executable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindReader(const DoorConf& conf) {
  if (!conf.reader.empty()) return conf.reader;
  char self[4096];
  const ssize_t size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (size > 0) {
    std::string beside(self, static_cast<size_t>(size));
    beside = beside.substr(0, beside.rfind('/') + 1) + "quillmoor";
    if (Executable(beside)) return beside;
  }
  for (const char* dir : ReaderDirs) {
    const std::string path = std::string(dir) + "/quillmoor";
    if (Executable(path)) return path;
  }
  return "/usr/bin/quillmoor";
}

// A seat's number (1..seats) with its lock held on *fd, 0 when all are
// taken, -1 when the directory cannot hold seats (error says why).
int TakeSeat(const DoorConf& conf, int* fd, std::string& error) {
  struct stat dir {};
  if (stat(conf.seatDir.c_str(), &dir) != 0) {
    error = "seat directory " + conf.seatDir + ": " + std::strerror(errno);
    return -1;
  }
  if (!S_ISDIR(dir.st_mode)) {
    error = "seat directory " + conf.seatDir + ": not a directory";
    return -1;
  }
  if ((dir.st_mode & S_IWOTH) != 0) {
    error = "seat directory " + conf.seatDir + " is writable by anyone";
    return -1;
  }
  // Start where the pid points, so that readers arriving together do not all
  // try the same seats first.
  const uint32_t first = static_cast<uint32_t>(getpid()) % conf.seats;
  for (uint32_t k = 0; k < conf.seats; ++k) {
    const uint32_t seat = (first + k) % conf.seats + 1;
    const std::string path = conf.seatDir + "/seat-" + std::to_string(seat);
    const int seatFd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (seatFd < 0) {
      error = path + ": " + std::strerror(errno);
      return -1;
    }
    if (flock(seatFd, LOCK_EX | LOCK_NB) == 0) {
      *fd = seatFd;
      return static_cast<int>(seat);
    }
    close(seatFd);
  }
  return 0;
}

void Forward(int signo) {
  const pid_t pid = readerPid;
  if (pid > 0) kill(pid, signo);
}

constexpr int ForwardedSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};

void SetLimit(int resource, uint64_t soft, uint64_t hard) {
  const struct rlimit limit = {static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
  setrlimit(resource, &limit);
}

[[noreturn]] void RunReaderChild(const DoorConf& conf, const std::string& reader,
                                 const std::string& term, const sigset_t& oldMask) {
  for (int signo : ForwardedSignals) signal(signo, SIG_DFL);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  if (conf.limitAsKb > 0) SetLimit(RLIMIT_AS, conf.limitAsKb * 1024, conf.limitAsKb * 1024);
  // SIGXCPU at the limit, SIGKILL a few seconds on if that is ignored.
  if (conf.limitCpuSeconds > 0)
    SetLimit(RLIMIT_CPU, conf.limitCpuSeconds, uint64_t{conf.limitCpuSeconds} + 5);
  SetLimit(RLIMIT_CORE, 0, 0);
  SetLimit(RLIMIT_FSIZE, 0, 0);
  std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin"};
  if (!term.empty()) environment.push_back("TERM=" + term);
  const char* colourTerm = std::getenv("COLORTERM");
  if (colourTerm != nullptr && (std::string_view(colourTerm) == "truecolor" ||
                                std::string_view(colourTerm) == "24bit"))
    environment.push_back(std::string("COLORTERM=") + colourTerm);
  if (conf.idleSeconds > 0)
    environment.push_back("QUILLMOOR_IDLE_SECONDS=" + std::to_string(conf.idleSeconds));
  if (conf.maxSeconds > 0)
    environment.push_back("QUILLMOOR_MAX_SECONDS=" + std::to_string(conf.maxSeconds));
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* const argv[] = {const_cast<char*>("quillmoor"), nullptr};
  execve(reader.c_str(), argv, envp.data());
  WriteText(STDERR_FILENO, "quillmoor-door: cannot start " + reader + ": " + std::strerror(errno) + "\n");
  _exit(127);
}

std::string Reason(int code) {
  switch (code) {
    case 0: return "left";
    case 3: return "idle";
    case 4: return "longest-session";
    case 129: return "hangup";
    case 255: return "break";
    case 127: return "no-reader";
    case 203: return "out-of-memory";
    default: return code > 128 ? "signal-" + std::to_string(code - 128) : "code-" + std::to_string(code);
  }
}

std::string Settings(const DoorConf& conf, const std::string& reader) {
  return "SEATS=" + std::to_string(conf.seats) + "\nSEAT_DIR=" + conf.seatDir +
         "\nIDLE_SECONDS=" + std::to_string(conf.idleSeconds) +
         "\nMAX_SECONDS=" + std::to_string(conf.maxSeconds) +
         "\nLIMIT_AS_KB=" + std::to_string(conf.limitAsKb) +
         "\nLIMIT_CPU_SECONDS=" + std::to_string(conf.limitCpuSeconds) + "\nREADER=" + reader +
         "\nSYSLOG_SOCKET=" + conf.syslogSocket + "\n";
}

int Run(int argc, char** argv) {
  umask(077);
  const bool check = argc == 2 && std::string_view(argv[1]) == "--check";
  const char* named = std::getenv("QUILLMOOR_DOOR_CONF");
  const bool isNamed = named != nullptr && named[0] != '\0';
  const std::string confPath = isNamed ? named : DefaultConf;
  const std::string from = ClientAddress();
  const std::string term = Sanitised(std::getenv("TERM"), "._+-", 64);

  std::string text;
  std::string error;
  ConfRead read;
  if (isNamed && !SafeAbsolutePath(confPath)) {
    error = "QUILLMOOR_DOOR_CONF must be an absolute path of letters, digits and . _ - /";
  } else if (ReadConfText(confPath, isNamed, text, error)) {
    read = ParseDoorConf(text);
    if (!read.error.empty())
      error = confPath + " line " + std::to_string(read.badLine) + ": " + read.error;
  }
  if (!error.empty()) {
    WriteText(STDERR_FILENO, "quillmoor-door: " + error + "\n");
    // The system's log: a bad conf names no socket of its own.
    if (!check) Log("", from, term).LineAndWait("refused reason=settings line=" + std::to_string(read.badLine));
    return ExitConfig;
  }
  const DoorConf& conf = read.conf;
  const std::string reader = FindReader(conf);
  if (check) {
    WriteText(STDOUT_FILENO, Settings(conf, reader));
    return 0;
  }
  const Log log(conf.syslogSocket, from, term);
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    WriteText(STDERR_FILENO, "Quillmoor needs a terminal: connect with ssh -t.\n");
    log.LineAndWait("refused reason=no-terminal");
    return 1;
  }
  int seatFd = -1;
  const int seat = TakeSeat(conf, &seatFd, error);
  if (seat < 0) {
    WriteText(STDERR_FILENO, "quillmoor-door: " + error + "\n");
    log.LineAndWait("refused reason=seats");
    return ExitConfig;
  }
  if (seat == 0) {
    WriteText(STDOUT_FILENO, "All " + std::to_string(conf.seats) +
                                 " seats of Quillmoor are taken. Call again later.\n");
    log.LineAndWait("refused reason=full seats=" + std::to_string(conf.seats));
    return ExitFull;
  }
  // Reaped with the reader, below.
  log.Line("start seat=" + std::to_string(seat));
  const double started = MonotonicSeconds();

  // The signals that end a session reach the reader, which ends through its
  // own handlers; the door stays to log the end.
  sigset_t forwarded;
  sigset_t oldMask;
  sigemptyset(&forwarded);
  for (int signo : ForwardedSignals) sigaddset(&forwarded, signo);
  sigprocmask(SIG_BLOCK, &forwarded, &oldMask);
  struct sigaction action {};
  action.sa_handler = Forward;
  sigemptyset(&action.sa_mask);
  for (int signo : ForwardedSignals) sigaction(signo, &action, nullptr);
  const pid_t pid = fork();
  if (pid == 0) RunReaderChild(conf, reader, term, oldMask);
  int code = 127;
  struct rusage usage {};
  if (pid > 0) {
    readerPid = pid;
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    int status = 0;
    // Any child: the start line's logger ends here too.
    for (;;) {
      const pid_t ended = wait4(-1, &status, 0, &usage);
      if (ended < 0 && errno == EINTR) continue;
      if (ended < 0) break;
      if (ended == pid) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
    }
  }
  const double seconds = MonotonicSeconds() - started;
  const long cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                     (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  char figures[96];
  std::snprintf(figures, sizeof figures, " seconds=%.1f cpu_ms=%ld", seconds, cpuMs);
  log.LineAndWait("end seat=" + std::to_string(seat) + " exit=" + std::to_string(code) +
           " reason=" + Reason(code) + figures);
  close(seatFd);
  return code;
}

}  // namespace
}  // namespace qm::door

int main(int argc, char** argv) {
  return qm::door::Run(argc, argv);
}
