// The terminal host: the emulated PC shown in the user's own terminal.
// Frames go out at key reads, at waits (no more often than the VGA's 70 Hz)
// and at the end; input bytes are decoded into DOS key codes; waits run to
// deadlines so drawing time counts inside them. What the terminal can do is
// learned while the program runs: the screen is taken at the first wait
// with a guess from the environment (its name, terminfo, tmux), then the
// terminal is asked, and its answers settle the profile everything draws by
// when DA1, asked last, is answered, however late (or when the host gives
// up on it); a screen drawn meanwhile is repainted if the answers change
// how. Until then every byte read passes the answer reader, so no late
// answer is ever a key. Nothing is owed at the end: before the terminal is
// given back, every answer still due to come is read and dropped.
// Output is paced by the terminal (see OutputPacer): a frame that falls due
// while the terminal has not taken the last one is built later, from the
// screen as it is then, so a slow link sees fewer frames and no end waits
// on a terminal that has stopped reading.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.hpp"
#include "pc/pc.hpp"
#include "terminal/draw/frame_encoder.hpp"
#include "terminal/draw/screen_sequences.hpp"
#include "terminal/keys/key_decoder.hpp"
#include "terminal/profile/console_kind.hpp"
#include "terminal/profile/profile_choice.hpp"
#include "terminal/profile/terminal_answers.hpp"
#include "terminal/profile/terminal_environment.hpp"
#include "terminal/profile/terminal_profile.hpp"
#include "terminal/tty/output_pacer.hpp"
#include "terminal/tty/session_limits.hpp"
#include "terminal/tty/terminal_control.hpp"

namespace qm {

class TerminalHost : public Host {
 public:
  static constexpr uint64_t FrameIntervalUs = 1000000 / 70;
  // How long the answers to the start's queries are waited for; the
  // drawing goes on meanwhile, in the environment's guess.
  static constexpr uint64_t AnswersGiveUpUs = 2000000;
  // The longest the end gives the terminal to take the last output.
  static constexpr uint64_t ExitDrainUs = 300000;
  // The longest the end waits for answers still owed, beyond that.
  static constexpr uint64_t OwedAnswersUs = 150000;
  // The largest terminal drawn on; a larger one is taken as this size, so
  // no arithmetic on a size overflows and the model of it stays small.
  static constexpr int MaxTerminalColumns = 1024;
  static constexpr int MaxTerminalRows = 1024;

  TerminalHost();
  ~TerminalHost() override;

  PcConfig Config() const { return config_; }

  void Wait(Pc& pc, uint32_t ms) override;
  void WaitForInput(Pc& pc) override;
  void VideoModeSet(Pc& pc) override;
  bool TakeSignalBreak() override;
  [[noreturn]] void Exit(Pc& pc, int code) override;

 private:
  uint64_t NowUs() const;
  // A frame, asking for the terminal's answer where answers pace (ask).
  void Present(Pc& pc, bool ask = true);
  void PumpInput(Pc& pc, uint64_t untilUs, bool stopOnKey);
  // Both give the time the input was last looked at (steady clock, us).
  uint64_t ReadPendingInput(Pc& pc);
  uint64_t ReadInput(Pc& pc, uint64_t arrivedUs);
  std::string_view ReadTerminal(char* buffer, size_t size);
  void DrainWakePipe();
  uint64_t DecoderMs(uint64_t us);
  void HandleSignals(Pc& pc);
  void UpdateViewport(const Pc& pc);
  void ShowTooSmall(const Pc& pc);
  // Hands decoded keys to the keyboard queue; true when there were any.
  bool Deliver(Pc& pc);
  void WriteFinalRows(const Pc& pc);
  // Takes the screen with the profile's enter bytes.
  void TakeScreen();
  // The tty control's enter and leave bytes, for the profile in force and
  // what the screen holds.
  void UpdateScreenBytes();
  // The screen taken in the environment's guess, then the queries.
  void BeginQueries(Pc& pc);
  // Input bytes: through the answer reader until the profile is settled,
  // then to the key decoder.
  void TakeBytes(std::string_view bytes, uint64_t arrivedMs, uint64_t readMs);
  // Settles the profile from the answers when DA1 has come or the wait is
  // given up; true when it is settled.
  bool SettleAnswers();
  void ReleaseHeldBytes(uint64_t nowMs);
  // The profile in force from now; on the Linux console, the first time,
  // what to tell the user of its font before the screen is taken.
  std::string ApplyProfile(const TerminalProfile& profile);
  // Counts the pacing answers the decoder has seen.
  void CountAnswers();
  // Reads, a byte at a time so that nothing typed after them is taken from
  // the shell, the answers still owed, until none is or deadlineUs.
  void ReadOwedAnswers(uint64_t deadlineUs);
  void Send(const std::string& bytes);
  // Counts status answers, writes what the terminal takes, and builds a
  // frame held back until it could; drops untaken output on a break.
  void ServiceOutput(Pc& pc, uint64_t nowUs);
  // Tells the tty control whether an end must not wait on the terminal.
  void NoteOutputPending();
  // Lets the terminal take what is left within ExitDrainUs, or drops it.
  void FinishOutput();

  PcConfig config_;
  TerminalSignals signals_;
  int wakePipe_[2] = {-1, -1};
  KeyDecoder decoder_;
  FrameEncoder encoder_;
  Frame frame_;  // rebuilt in place from the PC at each presentation
  bool tooSmall_ = false;
  int terminalColumns_ = 0;
  int terminalRows_ = 0;
  uint64_t nextFrameUs_ = 0;   // when the next frame falls due on the 70 Hz grid
  OutputPacer pacer_{1};       // standard output
  bool framePending_ = false;  // a frame fell due while the terminal was behind
  uint64_t waitDeadlineUs_ = 0;
  uint64_t inputSeenEmptyUs_ = 0;  // the input last found with nothing waiting
  uint64_t decoderMs_ = 0;
  std::vector<KeyEvent> events_;
  bool queriesStarted_ = false;
  bool answersSettled_ = false;
  uint64_t answersGiveUpUs_ = 0;
  uint64_t answersHeldMs_ = 0;  // the last byte the answer reader holds came then
  AnswerReader answers_;
  std::string keys_;  // what the answer reader passes on, from one read
  TerminalEnvironment environment_;
  TerminalProfile profile_;
  ScreenHeld screenHeld_;                   // what the screen holds of ours since it was taken
  std::optional<ConsoleKind> consoleKind_;  // read once, on the Linux console
  int modeSets_ = 0;
  bool endNear_ = false;                        // the program has put back the mode it found
  bool consoleFontRead_ = false;                // likewise its font, and the notice said
  std::array<std::string, 256> glyphs_;         // what each code is drawn with here
  SessionClock session_ = StartSessionClock();  // the door's idle and longest-session limits
};

}  // namespace qm
