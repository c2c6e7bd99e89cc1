// The questions the terminal host asks its terminal once at start, and the
// reader that picks the answers out of the input. Answers arrive mixed with
// whatever the user types meanwhile; the reader takes out only what has the
// shape of an answer and hands every other byte on, in order, for the key
// decoder. Nothing here reads the time: the host closes the window, either
// when Done (DA1 is answered last, so nothing more will come) or when its own
// deadline passes, and then calls Flush.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// XTVERSION, DECRQM 2026, the 24-bit SGR read-back, XTGETTCAP for RGB, Tc,
// colors and TN, the kitty keyboard query, DA2, a status report (CSI 5 n),
// and DA1 last as the sentinel. The device control strings and the kitty
// query are misread by some terminals (st takes CSI ? u for a cursor
// restore): they go out only once the screen is taken.
std::string_view ProfileQueries();
// The same without the device control strings, for terminals that print
// what they do not parse (the Linux console, GNU screen passing DCS on).
std::string_view ProfileQueriesWithoutStrings();

// What the terminal answered. Every text is printable ASCII and bounded.
struct TerminalAnswers {
  static constexpr size_t MaxParams = 16;
  static constexpr size_t MaxText = 64;
  static constexpr size_t MaxCapabilities = 16;

  bool da1Seen = false;
  std::vector<unsigned> da1Params;   // CSI ? Ps ; ... c
  std::optional<unsigned> da2Type;   // CSI > Pp ; ... c: the first parameter
  std::string version;               // XTVERSION's DCS > | text ST
  std::optional<unsigned> syncMode;  // DECRPM's Ps for mode 2026
  bool sgrReadBackSeen = false;      // DECRQSS reported the pen (its text ends in 'm')
  bool sgrReadBackDirect = false;    // and the ink was still 38;2;1;2;3, in any spelling
  std::map<std::string, std::string> capabilities;  // XTGETTCAP, decoded; "" for a flag
  std::optional<unsigned> kittyFlags;               // CSI ? flags u
  bool statusSeen = false;                          // CSI 0 n, the status report

  bool HasCapability(const std::string& name) const { return capabilities.contains(name); }
  bool operator==(const TerminalAnswers&) const = default;
};

class AnswerReader {
 public:
  // Longer than any answer asked for; the excess of a runaway answer is
  // consumed and dropped, never kept.
  static constexpr size_t MaxCsiBytes = 64;
  static constexpr size_t MaxDcsBytes = 256;

  // Consumes every answer, complete or carried over from the last Feed;
  // appends every other byte to keys. A byte that may begin an answer (Esc,
  // Esc [, Esc P ...) is held until the next byte tells.
  void Feed(std::string_view bytes, std::string& keys);
  // The window has closed: held bytes that turned out to begin no answer go
  // to keys; an answer cut short is dropped.
  void Flush(std::string& keys);
  // Bytes are held that may yet begin an answer (no answer's body begun).
  bool Holding() const {
    return state_ == State::Escape || state_ == State::CsiEntry || state_ == State::Status ||
           state_ == State::DcsEntry;
  }
  // Gives held bytes to keys, when the host has waited long enough for the
  // rest to know that they were typed (a lone Esc).
  void Release(std::string& keys);
  bool Done() const { return answers_.da1Seen; }
  const TerminalAnswers& Answers() const { return answers_; }

 private:
  enum class State : unsigned char {
    Ground,
    Escape,
    CsiEntry,
    Status,  // Esc [ 0, which only n may follow in an answer
    Csi,
    DcsEntry,
    Dcs,
    DcsEscape
  };
  enum class DcsKind : unsigned char { Version, StatusReport, Capabilities, Refusal };

  void Step(char byte, std::string& keys);
  void StepCsi(char byte, std::string& keys);
  void StepDcsEntry(char byte, std::string& keys);
  void StepDcs(char byte, std::string& keys);
  void GiveBack(char byte, std::string& keys);
  void FinishCsi(char final);
  void FinishDcs();

  State state_ = State::Ground;
  std::string held_;  // bytes that may yet begin an answer
  char marker_ = 0;   // '?' or '>'
  std::string body_;  // parameters and intermediates, or the string's text
  bool overflow_ = false;
  DcsKind dcsKind_ = DcsKind::Refusal;
  TerminalAnswers answers_;
};

}  // namespace qm
