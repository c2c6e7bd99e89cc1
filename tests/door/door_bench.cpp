// make door-bench: N scripted readings at once through the door under a
// real sshd on loopback, each a real ssh client in a pty of its own: the
// settled menu, Down Down Enter (article 3), Downs in the viewer, Esc, Esc.
// Each reading is bounded (a fixed script, 60 s at most) and the whole run
// stops by itself. Per N it prints the failures, connect to the settled
// menu (and the reader's part of it: from its first byte), key to frame,
// processor time per reading (the door's log), and the memory (PSS) of a
// reader and of a whole session (its two sshd processes, the door, the
// reader; medians) with all N at the menu; then, for the largest N, what the idle
// sessions cost over a stretch at the menu.
//
//   quillmoor_door_bench [--sizes 10,50,100,200] [--keys 10] [--idle-seconds 60]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/door/ssh_door.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qm::testing::DoorLogLine;
using qm::testing::DoorSettings;
using qm::testing::SshDoor;

constexpr const char* MenuMarker = "QLM Magazine Editors Note";
constexpr const char* ViewerMarker = "ARTiCLE 3 of 13";
constexpr auto SettleQuiet = std::chrono::milliseconds(150);  // no output: the screen has settled
constexpr auto KeyQuiet = std::chrono::milliseconds(40);
constexpr auto ReadingLimit = std::chrono::seconds(60);

enum class Stage { Connecting, AtMenu, Holding, Opening, Keys, Leaving, Quitting, Done };

struct Reading {
  pid_t client = -1;
  int master = -1;
  Stage stage = Stage::Connecting;
  Clock::time_point started;
  Clock::time_point firstByte;
  Clock::time_point lastByte;
  Clock::time_point keySent;
  bool awaitingKeyFrame = false;
  bool sawMarker = false;
  int keysLeft = 0;
  std::string seen;  // output since the last stage change, for the markers
  size_t searched = 0;  // how much of seen has been searched for the marker
  bool markerFound = false;
  uint64_t bytes = 0;
  double menuSeconds = 0;
  double readerMenuSeconds = 0;
  std::vector<double> keyMs;
  int exitCode = -1;
  bool failed = false;
};

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[at];
}

void Send(Reading& r, const char* bytes) {
  [[maybe_unused]] const ssize_t wrote = write(r.master, bytes, std::strlen(bytes));
}

bool Start(Reading& r, const SshDoor& door) {
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 25;
  const std::vector<std::string> arguments = door.SshArguments();
  r.started = Clock::now();
  r.client = forkpty(&r.master, nullptr, nullptr, &size);
  if (r.client == 0) {
    setenv("TERM", "xterm-256color", 1);
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/ssh")};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (r.client < 0) return false;
  fcntl(r.master, F_SETFL, fcntl(r.master, F_GETFL) | O_NONBLOCK);
  return true;
}

// Reads what each reading's terminal has, up to timeoutMs.
void Pump(std::vector<Reading>& readings, int timeoutMs) {
  std::vector<pollfd> fds;
  std::vector<size_t> which;
  for (size_t k = 0; k < readings.size(); ++k)
    if (readings[k].master >= 0) {
      fds.push_back({readings[k].master, POLLIN, 0});
      which.push_back(k);
    }
  if (fds.empty()) return;
  if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
  const auto now = Clock::now();
  for (size_t f = 0; f < fds.size(); ++f) {
    if ((fds[f].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    Reading& r = readings[which[f]];
    char buffer[65536];
    const ssize_t got = read(r.master, buffer, sizeof buffer);
    if (got <= 0) {
      close(r.master);
      r.master = -1;
      continue;
    }
    if (r.bytes == 0) r.firstByte = now;
    r.bytes += static_cast<uint64_t>(got);
    r.lastByte = now;
    if (r.awaitingKeyFrame) {
      r.keyMs.push_back(std::chrono::duration<double, std::milli>(now - r.keySent).count());
      r.awaitingKeyFrame = false;
    }
    r.seen.append(buffer, static_cast<size_t>(got));
  }
}

void Reap(Reading& r) {
  if (r.client <= 0 || r.exitCode >= 0) return;
  int status = 0;
  if (waitpid(r.client, &status, WNOHANG) == r.client) {
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r.master >= 0) {
      close(r.master);
      r.master = -1;
    }
  }
}

// Whether the marker has come since the last stage change; only new
// output is searched, so that watching hundreds of readings costs the
// machine little of what it measures.
bool Seen(Reading& r, const char* marker) {
  if (!r.markerFound) {
    const size_t length = std::strlen(marker);
    const size_t from = r.searched > length ? r.searched - length : 0;
    r.markerFound = r.seen.find(marker, from) != std::string::npos;
    r.searched = r.seen.size();
    if (r.seen.size() > 65536) {
      r.seen.erase(0, r.seen.size() - length);
      r.searched = r.seen.size();
    }
  }
  return r.markerFound;
}

void Forget(Reading& r) {
  r.seen.clear();
  r.searched = 0;
  r.markerFound = false;
}

// One step of a reading's script, at now.
void Advance(Reading& r, Clock::time_point now, bool released) {
  Reap(r);
  if (r.stage == Stage::Done) return;
  if (r.exitCode >= 0 && r.stage != Stage::Quitting) {
    r.failed = true;
    r.stage = Stage::Done;
    return;
  }
  if (r.stage != Stage::Holding && now - r.started > ReadingLimit) {
    std::string tail = r.seen.substr(r.seen.size() > 120 ? r.seen.size() - 120 : 0);
    for (char& c : tail)
      if (static_cast<unsigned char>(c) < 32) c = '.';
    std::fprintf(stderr, "door-bench: a reading ran out of time at stage %d, %llu bytes: %s\n",
                 static_cast<int>(r.stage), static_cast<unsigned long long>(r.bytes), tail.c_str());
    r.failed = true;
    kill(r.client, SIGKILL);
    waitpid(r.client, nullptr, 0);
    r.exitCode = 137;
    r.stage = Stage::Done;
    return;
  }
  const bool quiet = r.bytes > 0 && now - r.lastByte >= SettleQuiet;
  switch (r.stage) {
    case Stage::Connecting:
      if (Seen(r, MenuMarker) && quiet) {
        r.menuSeconds = Seconds(r.lastByte - r.started);
        r.readerMenuSeconds = Seconds(r.lastByte - r.firstByte);
        r.stage = Stage::Holding;
      }
      break;
    case Stage::Holding:
      if (released) {
        r.started = now;  // the wait for the others is no part of the reading's time
        Forget(r);
        Send(r, "\x1b[B\x1b[B\r");
        r.stage = Stage::Opening;
      }
      break;
    case Stage::Opening:
      if (Seen(r, ViewerMarker) && quiet) r.stage = Stage::Keys;
      break;
    case Stage::Keys:
      if (r.awaitingKeyFrame || now - r.lastByte < KeyQuiet) break;
      if (r.keysLeft-- > 0) {
        r.keySent = Clock::now();
        r.awaitingKeyFrame = true;
        Send(r, "\x1b[B");
      } else {
        Forget(r);
        Send(r, "\x1b");
        r.stage = Stage::Leaving;
      }
      break;
    case Stage::Leaving:
      if (Seen(r, MenuMarker) && quiet) {
        Send(r, "\x1b");
        r.stage = Stage::Quitting;
      }
      break;
    case Stage::Quitting:
      if (r.exitCode >= 0) {
        r.failed = r.exitCode != 0;
        r.stage = Stage::Done;
      }
      break;
    case Stage::AtMenu:
    case Stage::Done:
      break;
  }
}

long StatField(pid_t pid, int field) {  // 1-based fields of /proc/pid/stat
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string value;
  for (int k = 3; k <= field && rest >> value; ++k) {
  }
  return std::atol(value.c_str());
}

long PssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return 0;
}

long StatusValue(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return 0;
}

// Every session's processes: the reader, the door and sshd's two above it.
struct Session {
  pid_t reader = 0;
  std::vector<pid_t> all;
};

std::vector<Session> Sessions(const SshDoor& door, const std::vector<DoorLogLine>& starts) {
  std::vector<Session> sessions;
  for (const DoorLogLine& start : starts) {
    Session session;
    const auto children = qm::testing::ChildrenOf(start.pid);
    if (children.size() != 1) continue;
    session.reader = children[0];
    session.all = {session.reader, start.pid};
    pid_t up = static_cast<pid_t>(StatField(start.pid, 4));
    while (up > 1 && up != door.SshdPid() && session.all.size() < 6) {
      session.all.push_back(up);
      up = static_cast<pid_t>(StatField(up, 4));
    }
    sessions.push_back(session);
  }
  return sessions;
}

// Processor ticks of the readers, the doors and sshd's processes.
struct Ticks {
  long reader = 0;
  long door = 0;
  long sshd = 0;
};

Ticks CpuTicks(const std::vector<Session>& sessions) {
  Ticks ticks;
  for (const Session& session : sessions)
    for (size_t k = 0; k < session.all.size(); ++k) {
      const long used = StatField(session.all[k], 14) + StatField(session.all[k], 15);
      (k == 0 ? ticks.reader : k == 1 ? ticks.door : ticks.sshd) += used;
    }
  return ticks;
}

int RunSize(int n, int keys, int idleSeconds, bool measureIdle) {
  DoorSettings settings;
  settings.seats = n + 10;
  settings.aliveInterval = 30;
  settings.maxStartups = n * 2 + 10;
  settings.readingUser = true;
  SshDoor door("bench-" + std::to_string(n), settings);
  if (!door.Error().empty()) {
    std::fprintf(stderr, "door-bench: %s\n", door.Error().c_str());
    return 1;
  }
  std::vector<Reading> readings(static_cast<size_t>(n));
  for (Reading& r : readings) {
    r.keysLeft = keys;
    if (!Start(r, door)) r.failed = true, r.stage = Stage::Done;
  }
  auto allPast = [&](Stage stage) {
    return std::all_of(readings.begin(), readings.end(), [&](const Reading& r) {
      return r.stage == Stage::Done || static_cast<int>(r.stage) >= static_cast<int>(stage);
    });
  };
  // All at the menu (or failed) before anyone reads on: the memory of N at once.
  // The door's lines are read as they come, as a syslog daemon reads them.
  while (!allPast(Stage::Holding)) {
    Pump(readings, 10);
    door.ReadLog(std::chrono::milliseconds(0));
    const auto now = Clock::now();
    for (Reading& r : readings) Advance(r, now, false);
  }
  door.ReadLog(std::chrono::milliseconds(200));
  std::vector<DoorLogLine> starts;
  for (const DoorLogLine& line : door.Logged())
    if (line.text.rfind("start ", 0) == 0) starts.push_back(line);
  const std::vector<Session> sessions = Sessions(door, starts);
  std::vector<double> readerPss;
  std::vector<double> sessionPss;
  std::vector<double> doorPss;
  for (const Session& session : sessions) {
    readerPss.push_back(static_cast<double>(PssKb(session.reader)) / 1024.0);
    doorPss.push_back(static_cast<double>(PssKb(session.all[1])) / 1024.0);
    long total = 0;
    for (pid_t pid : session.all) total += PssKb(pid);
    sessionPss.push_back(static_cast<double>(total) / 1024.0);
  }
  std::string idleReport;
  if (measureIdle) {
    uint64_t bytesBefore = 0;
    for (const Reading& r : readings) bytesBefore += r.bytes;
    long switchesBefore = 0;
    for (const Session& session : sessions)
      switchesBefore += StatusValue(session.reader, "voluntary_ctxt_switches:") +
                        StatusValue(session.reader, "nonvoluntary_ctxt_switches:");
    const Ticks ticksBefore = CpuTicks(sessions);
    const auto until = Clock::now() + std::chrono::seconds(idleSeconds);
    while (Clock::now() < until) {
      Pump(readings, 100);
      door.ReadLog(std::chrono::milliseconds(0));
    }
    uint64_t bytesAfter = 0;
    for (const Reading& r : readings) bytesAfter += r.bytes;
    long switchesAfter = 0;
    for (const Session& session : sessions)
      switchesAfter += StatusValue(session.reader, "voluntary_ctxt_switches:") +
                       StatusValue(session.reader, "nonvoluntary_ctxt_switches:");
    const Ticks after = CpuTicks(sessions);
    const long msPerTick = 1000 / sysconf(_SC_CLK_TCK);
    char text[384];
    std::snprintf(text, sizeof text,
                  "%zu sessions idle at the menu for %d s: CPU %ld ms in the readers, %ld ms in the "
                  "doors, %ld ms in sshd (its keep-alive); %llu bytes sent; %ld context switches "
                  "of the readers\n",
                  sessions.size(), idleSeconds, (after.reader - ticksBefore.reader) * msPerTick,
                  (after.door - ticksBefore.door) * msPerTick, (after.sshd - ticksBefore.sshd) * msPerTick,
                  static_cast<unsigned long long>(bytesAfter - bytesBefore),
                  switchesAfter - switchesBefore);
    idleReport = text;
  }
  while (!allPast(Stage::Done)) {
    Pump(readings, 5);
    door.ReadLog(std::chrono::milliseconds(0));
    const auto now = Clock::now();
    for (Reading& r : readings) Advance(r, now, true);
  }
  std::vector<double> cpuMs;
  door.ReadLog(std::chrono::milliseconds(500));
  for (const DoorLogLine& line : door.Logged()) {
    const size_t at = line.text.find(" cpu_ms=");
    if (line.text.rfind("end ", 0) == 0 && at != std::string::npos)
      cpuMs.push_back(std::atof(line.text.c_str() + at + 8));
  }
  std::vector<double> menu, readerMenu, keyMs;
  int failures = 0;
  for (const Reading& r : readings) {
    if (r.failed) {
      ++failures;
      continue;
    }
    menu.push_back(r.menuSeconds);
    readerMenu.push_back(r.readerMenuSeconds);
    keyMs.insert(keyMs.end(), r.keyMs.begin(), r.keyMs.end());
  }
  double cpuTotal = 0;
  for (double c : cpuMs) cpuTotal += c;
  std::printf("| %3d | %d | %.2f / %.2f | %.2f / %.2f | %.1f / %.1f | %.0f (%zu) | %.2f | %.2f | %.2f |\n", n,
              failures, Percentile(menu, 0.5), Percentile(menu, 0.95), Percentile(readerMenu, 0.5),
              Percentile(readerMenu, 0.95), Percentile(keyMs, 0.5), Percentile(keyMs, 0.95),
              cpuMs.empty() ? 0.0 : cpuTotal / static_cast<double>(cpuMs.size()), cpuMs.size(),
              Percentile(readerPss, 0.5), Percentile(doorPss, 0.5), Percentile(sessionPss, 0.5));
  std::fflush(stdout);
  if (!idleReport.empty()) std::printf("\n%s", idleReport.c_str());
  return failures == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {10, 50, 100, 200};
  int keys = 10;
  int idleSeconds = 60;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--sizes") {
      sizes.clear();
      std::istringstream list(argv[i + 1]);
      std::string item;
      while (std::getline(list, item, ',')) sizes.push_back(std::atoi(item.c_str()));
    } else if (flag == "--keys") {
      keys = std::atoi(argv[i + 1]);
    } else if (flag == "--idle-seconds") {
      idleSeconds = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: quillmoor_door_bench [--sizes N,...] [--keys N] [--idle-seconds S]\n");
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  std::printf("| N | failures | connect to settled menu, s (median / p95) | the reader's part, s | "
              "key to frame, ms | CPU per reading, ms (readings) | reader PSS, MB | door PSS, MB | "
              "session PSS, MB |\n"
              "|---|---|---|---|---|---|---|---|---|\n");
  int result = 0;
  const int largest = *std::max_element(sizes.begin(), sizes.end());
  for (int n : sizes) result |= RunSize(n, keys, idleSeconds, n == largest && idleSeconds > 0);
  return result;
}
