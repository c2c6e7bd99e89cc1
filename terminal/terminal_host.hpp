// The terminal host: the emulated PC shown in the user's own terminal.
// Frames go out at key reads, at waits (no more often than the VGA's 70 Hz)
// and at the end; input bytes are decoded into DOS key codes; waits run to
// deadlines so drawing time counts inside them. What the terminal can do is
// learned before the screen is taken, in the query window: the terminal is
// asked while the program's first waits run (its silent first fade), and
// the answers, its name and terminfo make the profile everything draws by.
// Output is paced by the terminal (see OutputPacer): a frame that falls due
// while the terminal has not taken the last one is built later, from the
// screen as it is then, so a slow link sees fewer frames and no end waits
// on a terminal that has stopped reading.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/host.hpp"
#include "pc/pc.hpp"
#include "terminal/frame_encoder.hpp"
#include "terminal/key_decoder.hpp"
#include "terminal/output_pacer.hpp"
#include "terminal/profile_choice.hpp"
#include "terminal/terminal_answers.hpp"
#include "terminal/terminal_control.hpp"
#include "terminal/terminal_environment.hpp"
#include "terminal/terminal_profile.hpp"

namespace qm {

class TerminalHost : public Host {
 public:
  static constexpr uint64_t FrameIntervalUs = 1000000 / 70;
  // The longest the query window stays open; a terminal that answers
  // nothing costs this, spent inside the program's own first waits.
  static constexpr uint64_t QueryWindowUs = 200000;
  // The longest the end gives the terminal to take the last output.
  static constexpr uint64_t ExitDrainUs = 300000;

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
  void Present(Pc& pc);
  void PumpInput(Pc& pc, uint64_t untilUs, bool stopOnKey);
  void ReadPendingInput(Pc& pc);
  void ReadInput(Pc& pc, uint64_t arrivedUs);
  std::string_view ReadTerminal(char* buffer, size_t size);
  void DrainWakePipe();
  uint64_t DecoderMs(uint64_t us);
  void HandleSignals(Pc& pc);
  void UpdateViewport(const Pc& pc);
  void ShowTooSmall(const Pc& pc);
  // Hands decoded keys to the keyboard queue; true when there were any.
  bool Deliver(Pc& pc);
  void WriteFinalRows(const Pc& pc);
  void BeginQueries();
  // Reads the terminal until untilUs (or the answers' end, if stopOnDone):
  // answers go to the answer reader, everything else to the key decoder.
  void ReadAnswers(Pc& pc, uint64_t untilUs, bool stopOnDone);
  // Returns what to tell the user before the screen is taken, if anything.
  std::string ChooseProfile();
  void Send(const std::string& bytes);
  // Counts status answers, writes what the terminal takes, and builds a
  // frame held back until it could; drops untaken output on a break.
  void ServiceOutput(Pc& pc);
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
  bool profileChosen_ = false;
  uint64_t queryDeadlineUs_ = 0;
  AnswerReader answers_;
  TerminalEnvironment environment_;
  TerminalProfile profile_;
  std::array<std::string, 256> glyphs_;  // what each code is drawn with here
};

}  // namespace qm
