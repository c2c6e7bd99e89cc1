#include "tests/door/ssh_door.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace qm::testing {

namespace {

constexpr const char* Sshd = "/usr/sbin/sshd";
constexpr const char* SshKeygen = "/usr/bin/ssh-keygen";

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool Accepting(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out);
}

bool Run(const std::vector<std::string>& arguments) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "<14>Dec 25 21:58:53 quillmoor-door[4242]: start seat=1 ..."
std::optional<DoorLogLine> ParseLogLine(const std::string& datagram) {
  const std::string tag = "quillmoor-door[";
  const size_t at = datagram.find(tag);
  if (at == std::string::npos) return std::nullopt;
  const size_t close = datagram.find("]: ", at);
  if (close == std::string::npos) return std::nullopt;
  DoorLogLine line;
  line.pid = static_cast<pid_t>(std::atol(datagram.substr(at + tag.size(), close - at - tag.size()).c_str()));
  line.text = datagram.substr(close + 3);
  while (!line.text.empty() && (line.text.back() == '\n' || line.text.back() == '\0')) line.text.pop_back();
  return line;
}

}  // namespace

SshDoor::SshDoor(const std::string& name, const DoorSettings& settings)
    : folder_(std::string(QM_DOOR_WORK_DIR) + "/" + name) {
  if (!Setup(settings) && error_.empty()) error_ = "setup failed";
}

SshDoor::~SshDoor() {
  if (sshd_ > 0) {
    kill(sshd_, SIGTERM);
    waitpid(sshd_, nullptr, 0);
  }
  if (logSocket_ >= 0) close(logSocket_);
  if (userMade_) Run({"/usr/sbin/userdel", user_});
}

bool SshDoor::Setup(const DoorSettings& settings) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  fs::create_directories(folder_ + "/seats");
  chmod(folder_.c_str(), 0755);
  chmod((folder_ + "/seats").c_str(), 0700);
  // sshd run as root wants its privilege separation folder, as the
  // package's service makes it.
  if (getuid() == 0) mkdir("/run/sshd", 0755);
  const passwd* self = getpwuid(getuid());
  if (self == nullptr) {
    error_ = "no passwd entry for the test's user";
    return false;
  }
  user_ = self->pw_name;
  // Run as root, readings are always a reading user's: root's own shell
  // start-up (a language manager's rehash behind a lock that a killed
  // session can leave held) must not decide whether a session starts.
  if (settings.readingUser || getuid() == 0) {
    // No password at all ("*", not a locked "!"), so that keys let it in.
    const std::string name = "qmdoor" + std::to_string(getpid() % 100000);
    if (!Run({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir", folder_,
              "--shell", "/bin/sh", "--password", "*", name})) {
      error_ = "useradd " + name + " failed";
      return false;
    }
    user_ = name;
    userMade_ = true;
  }
  for (const char* key : {"host_key", "client_key"})
    if (!Run({SshKeygen, "-q", "-t", "ed25519", "-N", "", "-C", "door-test", "-f",
              folder_ + "/" + key})) {
      error_ = std::string("ssh-keygen failed for ") + key;
      return false;
    }
  WriteFile(folder_ + "/authorized_keys", ReadFile(folder_ + "/client_key.pub"));
  port_ = FreePort();
  WriteFile(folder_ + "/known_hosts",
            "[127.0.0.1]:" + std::to_string(port_) + " " + ReadFile(folder_ + "/host_key.pub"));

  const std::string logPath = folder_ + "/log.sock";
  logSocket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (logPath.size() >= sizeof address.sun_path) {
    error_ = "log socket path too long: " + logPath;
    return false;
  }
  std::strcpy(address.sun_path, logPath.c_str());
  if (bind(logSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error_ = "bind " + logPath + ": " + std::strerror(errno);
    return false;
  }
  const int buffer = 4 << 20;  // a bench's hundreds of lines at once
  setsockopt(logSocket_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);

  WriteFile(folder_ + "/door.conf",
            "# the door's test settings\n"
            "SEATS=" + std::to_string(settings.seats) + "\n" +
            "SEAT_DIR=" + folder_ + "/seats\n" +
            "IDLE_SECONDS=" + std::to_string(settings.idleSeconds) + "\n" +
            "MAX_SECONDS=" + std::to_string(settings.maxSeconds) + "\n" +
            "LIMIT_AS_KB=" + std::to_string(settings.limitAsKb) + "\n" +
            "LIMIT_CPU_SECONDS=60\n"
            "READER=" QM_READER_PATH "\n"
            "SYSLOG_SOCKET=" + logPath + "\n");
  if (userMade_) {
    const passwd* reading = getpwnam(user_.c_str());
    if (reading == nullptr || chown((folder_ + "/seats").c_str(), reading->pw_uid, reading->pw_gid) != 0 ||
        chmod(logPath.c_str(), 0666) != 0) {
      error_ = "the reading user's seats or log socket";
      return false;
    }
  }
  const std::string startups = std::to_string(settings.maxStartups);
  WriteFile(folder_ + "/sshd_config",
            "Port " + std::to_string(port_) + "\n" +
            "ListenAddress 127.0.0.1\n"
            "HostKey " + folder_ + "/host_key\n" +
            "PidFile " + folder_ + "/sshd.pid\n" +
            "AuthorizedKeysFile " + folder_ + "/authorized_keys\n" +
            "StrictModes no\n"
            "UsePAM no\n"
            "PermitRootLogin prohibit-password\n"
            "PasswordAuthentication no\n"
            "KbdInteractiveAuthentication no\n"
            "PrintMotd no\n"
            "PrintLastLog no\n"
            "LogLevel ERROR\n"
            "MaxStartups " + startups + ":30:" + std::to_string(settings.maxStartups * 2) + "\n" +
            "PerSourceMaxStartups " + startups + "\n"
            "Match User " + user_ + "\n" +
            "    ForceCommand " QM_DOOR_PATH "\n"
            "    SetEnv QUILLMOOR_DOOR_CONF=" + folder_ + "/door.conf\n" +
            "    PermitTTY yes\n"
            "    DisableForwarding yes\n"
            "    PermitUserRC no\n"
            "    MaxSessions 1\n"
            "    ClientAliveInterval " + std::to_string(settings.aliveInterval) + "\n" +
            "    ClientAliveCountMax " + std::to_string(settings.aliveCount) + "\n");

  sshd_ = fork();
  if (sshd_ == 0) {
    const int log = open((folder_ + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, STDERR_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    const std::string config = folder_ + "/sshd_config";
    execl(Sshd, Sshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int k = 0; k < 500; ++k) {
    if (Accepting(port_)) return true;
    int status = 0;
    if (waitpid(sshd_, &status, WNOHANG) == sshd_) {
      sshd_ = -1;
      error_ = "sshd ended: " + ReadFile(folder_ + "/sshd.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  error_ = "sshd took no connection within 5 s: " + ReadFile(folder_ + "/sshd.log");
  return false;
}

std::vector<std::string> SshDoor::SshArguments() const {
  return {"-F", "/dev/null", "-t", "-q", "-p", std::to_string(port_),
          "-i", folder_ + "/client_key",
          "-o", "IdentitiesOnly=yes",
          "-o", "BatchMode=yes",
          "-o", "UserKnownHostsFile=" + folder_ + "/known_hosts",
          "-o", "StrictHostKeyChecking=yes",
          "-o", "LogLevel=ERROR",
          user_ + "@127.0.0.1"};
}

int SshDoor::FillLog() {
  const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder_ + "/log.sock").c_str());
  const std::string filler = "<14>Jan  1 00:00:00 filler[1]: a line nobody reads";
  int sent = 0;
  while (sent < 100000 && sendto(sender, filler.data(), filler.size(), 0,
                                 reinterpret_cast<sockaddr*>(&address), sizeof address) >= 0)
    ++sent;
  close(sender);
  return sent;
}

std::vector<DoorLogLine> SshDoor::ReadLog(std::chrono::milliseconds limit) {
  std::vector<DoorLogLine> lines;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd in{logSocket_, POLLIN, 0};
    const int timeout = lines.empty() ? static_cast<int>(std::max<int64_t>(0, left.count())) : 0;
    if (poll(&in, 1, timeout) <= 0) break;
    char datagram[2048];
    const ssize_t got = recv(logSocket_, datagram, sizeof datagram, 0);
    if (got <= 0) break;
    if (auto line = ParseLogLine(std::string(datagram, static_cast<size_t>(got)))) {
      lines.push_back(*line);
      logged_.push_back(*line);
    }
  }
  return lines;
}

std::optional<DoorLogLine> SshDoor::WaitForLog(
    const std::function<bool(const DoorLogLine&)>& match, std::chrono::milliseconds limit) {
  for (const DoorLogLine& line : logged_)
    if (match(line)) return line;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    for (const DoorLogLine& line : ReadLog(left))
      if (match(line)) return line;
  }
  return std::nullopt;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  while (in >> child) children.push_back(child);
  return children;
}

bool ProcessGone(pid_t pid) {
  // A zombie is gone as a reader: only its parent's wait is left.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return true;
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
         text[close + 2] == 'X';
}

std::optional<std::chrono::milliseconds> WaitGone(pid_t pid, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start <= limit) {
    if (ProcessGone(pid))
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                   start);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

}  // namespace qm::testing
