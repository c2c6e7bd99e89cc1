// Which of the Linux console's two kinds the reader draws on: the VGA text
// console, where the palette is the hardware's and a change of it recolours
// the whole screen at once, or a framebuffer console (fbcon), where a change
// recolours only what is drawn after it. The kernel says which driver holds
// the virtual consoles: each /sys/class/vtconsole/vtconN has its name
// ("(S) VGA+", "(M) frame buffer device", "(S) dummy device") and whether it
// is bound. Read only on the Linux console, and only for a virtual console
// of this machine (a TERM=linux over ssh says nothing of the sysfs here).
#pragma once

#include <string>
#include <vector>

#include "terminal/profile/terminal_profile.hpp"

namespace qm {

enum class ConsoleKind : unsigned char {
  Unknown,      // not a virtual console here, or the kernel does not say
  VgaText,      // vgacon, mdacon
  Framebuffer,  // fbcon
};

struct ConsoleDriver {
  std::string name;  // the vtconsole's name file, as it reads
  bool bound = false;
};

// The kind the bound drivers make; with none bound that tells, a framebuffer
// device makes it fbcon (which binds to one once it is there).
ConsoleKind ConsoleKindOf(const std::vector<ConsoleDriver>& drivers, bool framebufferDevice);

// The kind the drivers under sysfsRoot's class/vtconsole make, and its
// class/graphics/fb0.
ConsoleKind ConsoleKindUnder(const std::string& sysfsRoot);
// The kind /sys tells; Unknown when fd is no virtual console.
ConsoleKind ReadConsoleKind(int fd);

// The profile as the console's kind has it: no repaint after a palette
// change on the VGA text console, a repaint on the others (an unknown kind
// included: a repaint there costs bytes, not looks).
void ApplyConsoleKind(TerminalProfile& profile, ConsoleKind kind);

const char* ConsoleKindName(ConsoleKind kind);

}  // namespace qm
