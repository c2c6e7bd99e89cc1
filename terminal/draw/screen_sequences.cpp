// The screen's enter and leave bytes and the too-small notice. They are the
// same bytes for a profile whenever they are built, so the tty control can
// hold them ready for a signal handler to write.
#include "terminal/draw/screen_sequences.hpp"

#include <algorithm>
#include <cstdio>

#include "terminal/draw/decimal.hpp"

namespace qm {

namespace {

constexpr std::string_view AlternateOn = "\x1b[?1049h";
constexpr std::string_view AlternateOff = "\x1b[?1049l";
constexpr std::string_view Fresh = "\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr std::string_view Clear = "\x1b[H\x1b[2J";

}  // namespace

std::string EnterScreenBytes(const TerminalProfile& profile) {
  std::string bytes;
  if (profile.alternateScreen) bytes += AlternateOn;
  bytes += Fresh;
  if (profile.kittyKeyboard) bytes += KittyKeysPush;
  return bytes;
}

ScreenHeld HeldAfterEnter(const TerminalProfile& profile) {
  return {profile.alternateScreen, profile.kittyKeyboard};
}

std::string LeaveScreenBytes(const TerminalProfile& profile, std::string_view paletteRestore,
                             const ScreenHeld& held) {
  std::string bytes;
  if (profile.synchronizedOutput) bytes += "\x1b[?2026l";
  if (profile.kittyKeyboard || held.kittyKeys) bytes += KittyKeysPop;
  bytes += paletteRestore;
  bytes += "\x1b[0m\x1b[?7h\x1b[?25h";
  if (!profile.alternateScreen) bytes += Clear;
  if (profile.alternateScreen || held.alternate) bytes += AlternateOff;
  return bytes;
}

std::string CatchUpBytes(const TerminalProfile& profile, ScreenHeld& held) {
  std::string bytes;
  if (profile.alternateScreen && !held.alternate) {
    held.alternate = true;
    bytes += AlternateOn;
    bytes += Fresh;
  }
  if (profile.kittyKeyboard && !held.kittyKeys) {
    held.kittyKeys = true;
    bytes += KittyKeysPush;
  }
  return bytes;
}

std::string TooSmallNoticeBytes(int neededColumns, int neededRows, int terminalColumns,
                                int terminalRows) {
  char message[96];
  const int length =
      std::snprintf(message, sizeof message, "Quillmoor needs %d x %d; this terminal is %d x %d",
                    neededColumns, neededRows, terminalColumns, terminalRows);
  std::string bytes = "\x1b[0m\x1b[2J\x1b[";
  AppendDecimal(bytes, (terminalRows + 1) / 2);
  bytes += ';';
  AppendDecimal(bytes, std::max(1, (terminalColumns - length) / 2 + 1));
  bytes += 'H';
  bytes.append(message, static_cast<size_t>(std::max(0, std::min(length, terminalColumns))));
  return bytes;
}

}  // namespace qm
