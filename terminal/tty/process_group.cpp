// The orphaned-group test, read from /proc/<pid>/stat without the C
// library's buffered or allocating calls, so a signal handler may ask it.
#include "terminal/tty/process_group.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace qm {

namespace {

// A member keeps its group joined to the session when its parent is in
// another group of that session; init adopts orphans and counts for none.
bool ParentKeepsGroup(pid_t parent, pid_t group, pid_t session) {
  if (parent <= 1) return false;
  const pid_t parentGroup = getpgid(parent);
  return parentGroup >= 0 && parentGroup != group && getsid(parent) == session;
}

// The parent field of /proc/<pid>/stat: "pid (comm) state ppid ...", where
// comm may hold anything, parentheses too, so the last ')' ends it.
pid_t ParentOf(const char* pidText) {
  char path[32] = "/proc/";
  size_t at = 6;
  for (const char* p = pidText; *p && at < sizeof path - 6; ++p) path[at++] = *p;
  for (const char* p = "/stat"; *p;) path[at++] = *p++;
  path[at] = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return -1;
  const char* end = nullptr;
  for (ssize_t i = 0; i < got; ++i)
    if (text[i] == ')') end = text + i;
  if (end == nullptr || end + 4 >= text + got) return -1;
  pid_t parent = 0;
  for (const char* p = end + 4; p < text + got && *p >= '0' && *p <= '9'; ++p)
    parent = parent * 10 + (*p - '0');
  return parent;
}

bool AllDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name; ++name)
    if (*name < '0' || *name > '9') return false;
  return true;
}

pid_t ToPid(const char* digits) {
  pid_t value = 0;
  for (; *digits; ++digits) value = value * 10 + (*digits - '0');
  return value;
}

// True when some other member of group has a parent that keeps it.
bool AnyMemberKeepsGroup(int proc, pid_t group, pid_t session) {
  alignas(8) char entries[4096];
  for (;;) {
    const ssize_t got = getdents64(proc, entries, sizeof entries);
    if (got <= 0) return false;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      if (!AllDigits(entry->d_name)) continue;
      const pid_t pid = ToPid(entry->d_name);
      if (pid == getpid() || getpgid(pid) != group) continue;
      if (ParentKeepsGroup(ParentOf(entry->d_name), group, session)) return true;
    }
  }
}

}  // namespace

bool ProcessGroupOrphaned() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  if (ParentKeepsGroup(getppid(), group, session)) return false;
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return true;
  const bool kept = AnyMemberKeepsGroup(proc, group, session);
  close(proc);
  return !kept;
}

}  // namespace qm
