// The console's kind from sysfs. A virtual console is told by the
// KDGETMODE ioctl, which only the kernel's consoles answer.
#include "terminal/profile/console_kind.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string_view>

namespace qm {

namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// By the file's descriptor, not a stream: streams would bring the
// library's locales into the reader, and their pages into its memory.
std::string FirstLine(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string line;
  char chunk[256];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    const std::string_view part(chunk, static_cast<size_t>(got));
    const size_t end = part.find('\n');
    line.append(part.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  ::close(fd);
  return line;
}

bool Exists(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

}  // namespace

ConsoleKind ConsoleKindOf(const std::vector<ConsoleDriver>& drivers, bool framebufferDevice) {
  bool vga = false;
  for (const ConsoleDriver& driver : drivers) {
    if (!driver.bound) continue;
    // fbcon may share the consoles with another driver (fbcon=map:):
    // one console drawn in a framebuffer is reason enough to repaint.
    if (Contains(driver.name, "frame buffer")) return ConsoleKind::Framebuffer;
    if (Contains(driver.name, "VGA") || Contains(driver.name, "MDA")) vga = true;
  }
  if (vga) return ConsoleKind::VgaText;
  return framebufferDevice ? ConsoleKind::Framebuffer : ConsoleKind::Unknown;
}

ConsoleKind ConsoleKindUnder(const std::string& sysfsRoot) {
  std::vector<ConsoleDriver> drivers;
  const std::string folder = sysfsRoot + "/class/vtconsole";
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (!name.starts_with("vtcon")) continue;
      const std::string base = folder + "/" + name;
      drivers.push_back({FirstLine(base + "/name"), FirstLine(base + "/bind") == "1"});
    }
    closedir(dir);
  }
  return ConsoleKindOf(drivers, Exists(sysfsRoot + "/class/graphics/fb0/dev"));
}

ConsoleKind ReadConsoleKind(int fd) {
  int mode = 0;
  if (ioctl(fd, KDGETMODE, &mode) != 0) return ConsoleKind::Unknown;
  return ConsoleKindUnder("/sys");
}

void ApplyConsoleKind(TerminalProfile& profile, ConsoleKind kind) {
  if (!profile.linuxConsole) return;
  profile.repaintAfterPalette = kind != ConsoleKind::VgaText;
  profile.reason += std::string(", ") + ConsoleKindName(kind);
}

const char* ConsoleKindName(ConsoleKind kind) {
  switch (kind) {
    case ConsoleKind::VgaText:
      return "VGA text console";
    case ConsoleKind::Framebuffer:
      return "framebuffer console";
    case ConsoleKind::Unknown:
      break;
  }
  return "console kind unknown";
}

}  // namespace qm
