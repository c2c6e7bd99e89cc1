// The terminal host: the emulated PC shown in the user's own terminal.
// Frames go out at key reads, at waits (no more often than the VGA's 70 Hz)
// and at the end; input bytes are decoded into DOS key codes; waits run to
// deadlines so drawing time counts inside them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/host.hpp"
#include "pc/pc.hpp"
#include "terminal/frame_encoder.hpp"
#include "terminal/key_decoder.hpp"
#include "terminal/terminal_control.hpp"

namespace qm {

class TerminalHost : public Host {
 public:
  static constexpr uint64_t FrameIntervalUs = 1000000 / 70;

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
  void HandleSignals(Pc& pc);
  void UpdateViewport(const Pc& pc);
  void ShowTooSmall(const Pc& pc);
  // Hands decoded keys to the keyboard queue; true when there were any.
  bool Deliver(Pc& pc);
  void WriteFinalRows(const Pc& pc);
  void Send(const std::string& bytes);

  PcConfig config_;
  TerminalSignals signals_;
  int wakePipe_[2] = {-1, -1};
  KeyDecoder decoder_;
  FrameEncoder encoder_;
  bool tooSmall_ = false;
  int terminalColumns_ = 0;
  int terminalRows_ = 0;
  uint64_t lastPresentUs_ = 0;
  uint64_t waitDeadlineUs_ = 0;
  std::vector<KeyEvent> events_;
};

}  // namespace qm
