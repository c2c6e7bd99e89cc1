// Bytes from a terminal in raw mode, turned into the key codes a DOS program
// reads from the BIOS. A state machine driven one byte at a time: each state
// is a table of byte ranges, each range naming an action and the next state,
// so every byte has a defined outcome wherever it lands. Time is passed in,
// never read: a sequence left incomplete (a lone Esc, above all) is settled
// by Tick once EscTimeoutMs have passed since its last byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/keyboard.hpp"

namespace qm {

// Both defined with the tables, in key_decoder.cpp.
enum class DecoderState : uint8_t;
enum class DecoderAction : uint8_t;

// The kitty keyboard protocol's "disambiguate escape codes" sends Esc as
// Esc [ 27 u and Ctrl and Alt with a character as Esc [ key ; mods u, which
// the decoder reads whether or not the host pushed it.

// Esc then a character at once is Alt with it, or Esc and the character if
// DOS has no Alt code for it. A second Esc delivers the first at once and
// then waits in its place, so Esc Esc [ A is Esc, Up. Bytes that come after
// the timeout start afresh: Esc, 60 ms, [ A is Esc, '[', 'A'. A control
// byte inside a sequence cuts it short and is decoded as the key it is.
//
// A terminal's answer that comes too late for whoever asked is no key and
// is dropped whole: DCS, OSC, SOS, PM and APC strings up to ST (BEL too,
// for OSC), and the reports CSI sends with a private marker (DA1, DA2,
// DECRPM, kitty's flags) or as focus (Esc [ I, Esc [ O) or a cursor
// position (Esc [ row ; column R) or a status (Esc [ 0 n, counted for the
// host's output pacing, as DA1's answers are). Esc [ 1 ; m R, m from 2 to 8, is read as
// Shift, Alt or Ctrl F3, as xterm sends them: ask for a position where the
// cursor is not in row 1, columns 2 to 8. Esc P is Alt-P unless a parameter
// or an intermediate follows at once; Esc X (Alt-X), ] ^ _ are keys unless a
// printable character follows at once.
class KeyDecoder {
 public:
  static constexpr uint64_t EscTimeoutMs = 50;
  // Longer than any key or report a terminal sends (xterm's DA1 runs to 40);
  // a longer run is noise and is dropped.
  static constexpr size_t MaxSequenceBytes = 128;
  // Longer than any answer in a string (XTGETTCAP's hex, an OSC colour).
  // Past it the string is dropped and what follows decodes afresh.
  static constexpr size_t MaxStringBytes = 512;

  // Settles anything that timed out before these bytes came, then decodes them.
  void Feed(std::string_view bytes, uint64_t nowMs, std::vector<KeyEvent>& out) {
    Feed(bytes, nowMs, nowMs, out);
  }
  // Bytes that came at some time between arrivedMs and readMs (they waited
  // while the reader was busy): they join what came before as of arrivedMs,
  // and a sequence they leave open times out from readMs, so bytes read
  // late are never judged early. arrivedMs <= readMs.
  void Feed(std::string_view bytes, uint64_t arrivedMs, uint64_t readMs,
            std::vector<KeyEvent>& out);
  // Settles a pending sequence whose time is up: a lone Esc is Esc, Esc [ is
  // Esc then '[', Esc O is Alt-O, Esc P and the other string openers are the
  // key they are alone; any other partial sequence is dropped.
  void Tick(uint64_t nowMs, std::vector<KeyEvent>& out);
  // When Tick must be called, if anything is pending.
  std::optional<uint64_t> Deadline() const;
  // The status answers (Esc [ 0 n) decoded since the last call.
  size_t TakeStatusReports() { return std::exchange(statusReports_, 0); }
  // The DA1 answers (Esc [ ? ... c) decoded since the last call.
  size_t TakeDeviceReports() { return std::exchange(deviceReports_, 0); }

 private:
  static constexpr size_t MaxParams = 4;

  void Step(uint8_t byte, std::vector<KeyEvent>& out);
  bool Run(DecoderAction action, uint8_t byte, DecoderState from, std::vector<KeyEvent>& out);
  void StartSequence();
  void AddParam(uint8_t byte);
  void Dispatch(uint8_t final, std::vector<KeyEvent>& out);
  void DispatchCsi(uint8_t final, std::vector<KeyEvent>& out);
  void DispatchTilde(uint8_t final, std::vector<KeyEvent>& out);
  void DispatchSs3(uint8_t final, std::vector<KeyEvent>& out);
  void StartUtf8(uint8_t byte);
  void ContinueUtf8(uint8_t byte, std::vector<KeyEvent>& out);
  uint32_t Param(size_t index) const { return index < paramCount_ ? params_[index] : 0; }

  DecoderState state_{};
  uint64_t lastByteMs_ = 0;
  size_t length_ = 0;
  uint8_t introducer_ = 0;
  std::array<uint32_t, MaxParams> params_{};
  size_t paramCount_ = 0;
  uint8_t subParam_ = 0;  // 0 outside a sub-parameter, else which one
  uint32_t eventType_ = 0;
  bool paramsBad_ = false;
  char32_t utf8Point_ = 0;
  char32_t utf8Min_ = 0;
  uint8_t utf8Left_ = 0;
  uint8_t mouseLeft_ = 0;
  size_t statusReports_ = 0;
  size_t deviceReports_ = 0;
};

}  // namespace qm
