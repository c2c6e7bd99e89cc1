// A real OpenSSH server on 127.0.0.1 serving the reader through the door,
// all of it in a folder of the build: its own host key, a client key for
// the test's own user, its config (the sample's Match block with shorter
// keep-alive times), the door's settings and a syslog socket that catches
// the door's logger lines. For the door's tests and its bench.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qm::testing {

struct DoorSettings {
  int seats = 4;
  int idleSeconds = 0;
  int maxSeconds = 0;
  uint64_t limitAsKb = 65536;
  // sshd's keep-alive for the reading user: a silent client is cut after
  // interval x count seconds.
  int aliveInterval = 1;
  int aliveCount = 2;
  // Unauthenticated connections sshd lets in at once (and per source).
  int maxStartups = 300;
  // Readings as a reading user made for the run (shell /bin/sh, as the
  // operator makes it) and removed after, instead of the test's own user,
  // whose shell may read a slow start-up file for every session.
  bool readingUser = false;
};

struct DoorLogLine {
  pid_t pid = 0;     // the door's
  std::string text;  // "start seat=1 from=127.0.0.1 term=..."
};

class SshDoor {
 public:
  // name: the folder under the build's door work folder, made afresh.
  SshDoor(const std::string& name, const DoorSettings& settings);
  ~SshDoor();
  SshDoor(const SshDoor&) = delete;
  SshDoor& operator=(const SshDoor&) = delete;

  // Empty when sshd is up and taking connections; else what went wrong.
  const std::string& Error() const { return error_; }
  int Port() const { return port_; }
  pid_t SshdPid() const { return sshd_; }
  const std::string& Folder() const { return folder_; }
  // ssh's arguments for one reading in a terminal (the path is /usr/bin/ssh).
  std::vector<std::string> SshArguments() const;

  // The lines logged so far, each read once, waiting up to limit for more.
  std::vector<DoorLogLine> ReadLog(std::chrono::milliseconds limit);
  // Reads the log until a line for which match holds; it stays seen.
  std::optional<DoorLogLine> WaitForLog(const std::function<bool(const DoorLogLine&)>& match,
                                        std::chrono::milliseconds limit);
  const std::vector<DoorLogLine>& Logged() const { return logged_; }
  // Fills the log socket's queue, as a syslog daemon that has stopped
  // reading leaves it: a logger then blocks. The number of lines sent.
  int FillLog();

 private:
  bool Setup(const DoorSettings& settings);

  std::string folder_;
  std::string error_;
  std::string user_;          // who logs in
  bool userMade_ = false;
  int port_ = 0;
  int logSocket_ = -1;
  pid_t sshd_ = -1;
  std::vector<DoorLogLine> logged_;
};

// The children of a process (from /proc), and whether a process is gone.
std::vector<pid_t> ChildrenOf(pid_t pid);
bool ProcessGone(pid_t pid);
// Waits up to limit for pid to go; how long it took, or nothing.
std::optional<std::chrono::milliseconds> WaitGone(pid_t pid, std::chrono::milliseconds limit);

}  // namespace qm::testing
